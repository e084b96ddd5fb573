// Browser-side timer: while `enabled`, `interval` ms after it was armed it
// sends event `timer`, and it arms again only once that event's answer has
// been applied, so one timer never has two events in flight.
import { Control, el } from "./base.js";

export class Timer extends Control {
  render() {
    const root = el("div");
    root.hidden = true;
    this.handle = 0;
    this.inFlight = false;
    return root;
  }

  // Never placed or shown.
  place() {}

  setProp(key, value) {
    if (key === "interval" || key === "enabled") this.rearm();
  }

  setEnabled() {}

  rearm() {
    clearTimeout(this.handle);
    this.handle = 0;
    if (this.dead || this.inFlight || this.props.enabled === false) return;
    const ms = Math.max(0, Number(this.props.interval) || 1000);
    this.handle = setTimeout(() => this.tick(), ms);
  }

  async tick() {
    this.handle = 0;
    this.inFlight = true;
    try {
      await this.ui.client.send(this.id, "timer", {}, () => !this.dead && this.props.enabled !== false);
    } finally {
      this.inFlight = false;
      this.rearm();
    }
  }

  dispose() {
    this.dead = true;
    clearTimeout(this.handle);
  }
}

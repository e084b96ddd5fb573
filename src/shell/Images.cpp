#include "shell/Images.h"

#include <array>
#include <cmath>
#include <functional>
#include <mutex>
#include <numbers>
#include <stdexcept>

#include "platform/raster/Canvas.h"

namespace orva::shell {

namespace {

using raster::Canvas;
using raster::Color;

// One palette for every picture: a deep navy for bodies and outlines, the
// teal of the title band for faces and fills, and an amber accent.
const Color kNavy = Color::hex(0x1F4E79);
const Color kNavyDark = Color::hex(0x163A5C);
const Color kTeal = Color::hex(0x3AA6B9);
const Color kTealLight = Color::hex(0x81C9D1);
const Color kTealPale = Color::hex(0xD4EEF1);
const Color kAmber = Color::hex(0xF2A93B);
const Color kWhite = Color::hex(0xFFFFFF);

// A cached picture: drawn once, kept for the life of the process.
struct CachedPng {
  std::once_flag once;
  std::string bytes;
  const std::string& get(const std::function<std::string()>& draw) {
    std::call_once(once, [&] { bytes = draw(); });
    return bytes;
  }
};

void polygon(Canvas& c, std::initializer_list<std::array<double, 2>> points) {
  bool first = true;
  for (const auto& p : points) {
    if (first)
      c.moveTo(p[0], p[1]);
    else
      c.lineTo(p[0], p[1]);
    first = false;
  }
  c.closePath();
}

// A bold arrow from (x0, y) to (x1, y) (pointing right when x1 > x0).
void horizontalArrow(Canvas& c, double x0, double x1, double y, double shaft, double head) {
  double dir = x1 > x0 ? 1 : -1;
  double neck = x1 - dir * head;
  polygon(c, {{x0, y - shaft / 2},
              {neck, y - shaft / 2},
              {neck, y - head},
              {x1, y},
              {neck, y + head},
              {neck, y + shaft / 2},
              {x0, y + shaft / 2}});
}

// 0: a two-storey office building with a lower wing.
std::string drawBuilding() {
  Canvas c(kToolbarIconSize, kToolbarIconSize);
  // wing
  c.setColor(kTeal);
  c.roundedRect(24, 15, 13, 22, 1.5);
  c.fill();
  // tower
  c.setColor(kNavy);
  c.roundedRect(5, 4, 21, 33, 2);
  c.fill();
  // roof line
  c.setColor(kNavyDark);
  c.rect(5, 4, 21, 3);
  c.fill();
  // windows of the tower
  c.setColor(kTealLight);
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 3; ++col) c.rect(9 + col * 5.5, 10 + row * 5.5, 3.5, 3.5);
  c.fill();
  // windows of the wing
  c.setColor(kWhite);
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 2; ++col) c.rect(27 + col * 4.5, 19 + row * 5, 2.5, 2.5);
  c.fill();
  // door
  c.setColor(kAmber);
  c.roundedRect(13, 31, 5, 6, 1);
  c.fill();
  // ground
  c.setColor(kNavyDark);
  c.roundedRect(2, 36, 36, 2.5, 1.2);
  c.fill();
  return c.encodePng();
}

// An isometric box; `lid` draws the taped top.
void isoBox(Canvas& c, double cx, double top, double w, double h, const Color& leftFace, const Color& rightFace,
            const Color& topFace) {
  double dy = w / 2 * 0.58;  // vertical rise of the top's edges
  // top face
  c.setColor(topFace);
  polygon(c, {{cx, top}, {cx + w / 2, top + dy}, {cx, top + 2 * dy}, {cx - w / 2, top + dy}});
  c.fill();
  // left face
  c.setColor(leftFace);
  polygon(c, {{cx - w / 2, top + dy}, {cx, top + 2 * dy}, {cx, top + 2 * dy + h}, {cx - w / 2, top + dy + h}});
  c.fill();
  // right face
  c.setColor(rightFace);
  polygon(c, {{cx + w / 2, top + dy}, {cx, top + 2 * dy}, {cx, top + 2 * dy + h}, {cx + w / 2, top + dy + h}});
  c.fill();
}

// 1: a closed cardboard box with tape.
std::string drawBox() {
  Canvas c(kToolbarIconSize, kToolbarIconSize);
  double cx = 20, top = 4, w = 32, h = 17;
  isoBox(c, cx, top, w, h, kTeal, kNavy, kTealLight);
  double dy = w / 2 * 0.58;
  // tape across the top and down the front edge
  c.setColor(kAmber);
  polygon(c, {{cx - w / 4 - 2.2, top + dy / 2 + 0.2},
              {cx - w / 4 + 2.2, top + dy / 2 - 1.2},
              {cx + w / 4 + 2.2, top + 1.5 * dy - 0.2},
              {cx + w / 4 - 2.2, top + 1.5 * dy + 1.2}});
  c.fill();
  polygon(c, {{cx + w / 4 - 2.2, top + 1.5 * dy + 1.2},
              {cx + w / 4 + 2.2, top + 1.5 * dy - 0.2},
              {cx + w / 4 + 2.2, top + 1.5 * dy + 7},
              {cx + w / 4 - 2.2, top + 1.5 * dy + 8.4}});
  c.fill();
  // label on the left face
  c.setColor(kWhite);
  polygon(c, {{cx - w / 2 + 4, top + dy + h - 8},
              {cx - 5, top + 2 * dy + h - 8 - 3.2},
              {cx - 5, top + 2 * dy + h - 3 - 3.2},
              {cx - w / 2 + 4, top + dy + h - 3}});
  c.fill();
  return c.encodePng();
}

// 2: raw material as three stacked sheets.
std::string drawSheets() {
  Canvas c(kToolbarIconSize, kToolbarIconSize);
  const Color tops[3] = {kTealLight, kTealPale, kAmber};
  const Color sides[3] = {kNavy, kTeal, Color::hex(0xD08A1E)};
  for (int i = 0; i < 3; ++i) {
    double y = 22 - i * 8;  // top of each sheet's upper face
    // side (thickness)
    c.setColor(sides[i]);
    polygon(c, {{3, y + 6}, {20, y + 12.5}, {37, y + 6}, {37, y + 10}, {20, y + 16.5}, {3, y + 10}});
    c.fill();
    // upper face
    c.setColor(tops[i]);
    polygon(c, {{3, y + 6}, {20, y - 0.5}, {37, y + 6}, {20, y + 12.5}});
    c.fill();
  }
  // grain lines on the top sheet
  c.setColor(kWhite);
  c.setLineWidth(1.2);
  c.setRoundCaps(true);
  c.moveTo(12, 10.5);
  c.lineTo(20, 7.5);
  c.moveTo(16, 12.8);
  c.lineTo(27, 8.7);
  c.stroke();
  return c.encodePng();
}

// A gear centred at (cx, cy).
void gear(Canvas& c, double cx, double cy, double outer, double inner, int teeth, double toothHalfDegrees) {
  c.save();
  c.translate(cx, cy);
  double step = 360.0 / teeth;
  for (int i = 0; i < teeth; ++i) {
    double a = i * step;
    c.arc(0, 0, inner, a - step / 2 + toothHalfDegrees * 0.6, a - toothHalfDegrees);
    c.arc(0, 0, outer, a - toothHalfDegrees * 0.7, a + toothHalfDegrees * 0.7);
    c.arc(0, 0, inner, a + toothHalfDegrees, a + step / 2 - toothHalfDegrees * 0.6);
  }
  c.closePath();
  c.restore();
}

// 3: machinery as a large gear with a small one.
std::string drawGears() {
  Canvas c(kToolbarIconSize, kToolbarIconSize);
  c.setColor(kNavy);
  gear(c, 16, 22, 15, 11.5, 9, 9);
  c.fill();
  c.setColor(kTealLight);
  c.circle(16, 22, 7);
  c.fill();
  c.setColor(kNavy);
  c.circle(16, 22, 3);
  c.fill();
  c.setColor(kAmber);
  gear(c, 31, 9, 8, 6, 7, 11);
  c.fill();
  c.setColor(kWhite);
  c.circle(31, 9, 2.5);
  c.fill();
  return c.encodePng();
}

// A warehouse with a rolling door, on the right or on the left of the icon.
void warehouse(Canvas& c, double x, double w) {
  double roofTop = 9, wallTop = 16, bottom = 36;
  c.setColor(kNavy);
  polygon(c, {{x - 1.5, wallTop + 1},
              {x + w / 2, roofTop - 1},
              {x + w + 1.5, wallTop + 1},
              {x + w + 1.5, wallTop + 3.5},
              {x + w / 2, roofTop + 1.5},
              {x - 1.5, wallTop + 3.5}});
  c.fill();
  c.setColor(kTeal);
  polygon(c, {{x, wallTop + 2.5}, {x + w / 2, roofTop + 2.5}, {x + w, wallTop + 2.5}, {x + w, bottom}, {x, bottom}});
  c.fill();
  // door with slats
  double dx = x + w * 0.2, dw = w * 0.6, dTop = wallTop + 6;
  c.setColor(kWhite);
  c.rect(dx, dTop, dw, bottom - dTop);
  c.fill();
  c.setColor(kTealLight);
  for (double y = dTop + 2.5; y < bottom - 0.5; y += 3) c.rect(dx, y, dw, 1);
  c.fill();
  c.setColor(kNavyDark);
  c.roundedRect(x - 2, bottom - 0.5, w + 4, 2.5, 1.2);
  c.fill();
}

// 4: goods coming in: an arrow into the warehouse's door.
std::string drawEntries() {
  Canvas c(kToolbarIconSize, kToolbarIconSize);
  warehouse(c, 14, 23);
  c.setColor(kWhite);
  horizontalArrow(c, 0.5, 23.5, 27, 8.5, 8.5);
  c.fill();
  c.setColor(kAmber);
  horizontalArrow(c, 2, 21.5, 27, 5, 6.5);
  c.fill();
  return c.encodePng();
}

// 5: goods going out: an arrow leaving the warehouse's door.
std::string drawExits() {
  Canvas c(kToolbarIconSize, kToolbarIconSize);
  warehouse(c, 3, 23);
  c.setColor(kWhite);
  horizontalArrow(c, 15, 39.5, 27, 8.5, 8.5);
  c.fill();
  c.setColor(kAmber);
  horizontalArrow(c, 17, 38, 27, 5, 6.5);
  c.fill();
  return c.encodePng();
}

// 6: materials consumed by production: a laboratory flask.
std::string drawFlask() {
  Canvas c(kToolbarIconSize, kToolbarIconSize);
  auto flask = [&c](double inset) {
    c.moveTo(15 + inset, 4);
    c.lineTo(15 + inset, 15);
    c.lineTo(5 + inset, 32 - inset * 0.3);
    c.curveTo(3.5 + inset, 35, 5 + inset, 37 - inset, 8, 37 - inset);
    c.lineTo(32, 37 - inset);
    c.curveTo(35 - inset, 37 - inset, 36.5 - inset, 35, 35 - inset, 32 - inset * 0.3);
    c.lineTo(25 - inset, 15);
    c.lineTo(25 - inset, 4);
    c.closePath();
  };
  c.setColor(kNavy);
  flask(0);
  c.fill();
  c.setColor(kTealPale);
  flask(2);
  c.fill();
  // liquid
  c.setColor(kTeal);
  c.moveTo(10.2, 24);
  c.curveTo(15, 22, 20, 26, 29.8, 24);
  c.lineTo(33, 32);
  c.curveTo(34.2, 34, 33.4, 35, 31.5, 35);
  c.lineTo(8.5, 35);
  c.curveTo(6.6, 35, 5.8, 34, 7, 32);
  c.closePath();
  c.fill();
  // rim
  c.setColor(kNavy);
  c.roundedRect(12, 2, 16, 4, 1.5);
  c.fill();
  // bubbles
  c.setColor(kAmber);
  c.circle(16, 30, 2.3);
  c.fill();
  c.circle(23, 28, 1.6);
  c.fill();
  c.setColor(kWhite);
  c.circle(20, 18, 1.3);
  c.fill();
  return c.encodePng();
}

// A sheet of paper with a folded corner.
void documentSheet(Canvas& c, double x, double y, double w, double h, double fold, double line) {
  c.setColor(kNavy);
  polygon(c, {{x, y}, {x + w - fold, y}, {x + w, y + fold}, {x + w, y + h}, {x, y + h}});
  c.fill();
  c.setColor(kWhite);
  polygon(c, {{x + line, y + line},
              {x + w - fold - line * 0.4, y + line},
              {x + w - line, y + fold + line * 0.4},
              {x + w - line, y + h - line},
              {x + line, y + h - line}});
  c.fill();
  c.setColor(kTealLight);
  polygon(c, {{x + w - fold, y}, {x + w, y + fold}, {x + w - fold, y + fold}});
  c.fill();
}

// 7: reports: a document with a bar chart.
std::string drawReport() {
  Canvas c(kToolbarIconSize, kToolbarIconSize);
  documentSheet(c, 6, 2, 28, 36, 8, 2);
  c.setColor(kNavy);
  c.rect(10, 9, 12, 2);
  c.rect(10, 13, 8, 2);
  c.fill();
  // bars
  c.setColor(kTeal);
  c.rect(11, 25, 4, 8);
  c.rect(23, 21, 4, 12);
  c.fill();
  c.setColor(kAmber);
  c.rect(17, 18, 4, 15);
  c.fill();
  // axis
  c.setColor(kNavy);
  c.rect(10, 33, 20, 1.5);
  c.fill();
  return c.encodePng();
}

std::string drawFavicon() {
  Canvas c(32, 32);
  c.setLinearGradient(0, 0, kTeal, 0, 32, kNavy);
  c.roundedRect(0, 0, 32, 32, 7);
  c.fill();
  // a parcel in white outline with an amber tape
  double cx = 16, top = 5, w = 20, h = 11, dy = w / 2 * 0.58;
  isoBox(c, cx, top, w, h, kWhite, kTealPale, kTealLight);
  c.setColor(kAmber);
  polygon(c, {{cx - w / 4 - 1.6, top + dy / 2 + 0.1},
              {cx - w / 4 + 1.6, top + dy / 2 - 0.9},
              {cx + w / 4 + 1.6, top + 1.5 * dy - 0.1},
              {cx + w / 4 - 1.6, top + 1.5 * dy + 0.9}});
  c.fill();
  return c.encodePng();
}

std::string drawRefreshGlyph() {
  Canvas c(16, 16);
  c.setColor(kNavy);
  c.setLineWidth(2.2);
  c.setRoundCaps(true);
  c.arc(8, 8.5, 5.2, -60, 235);
  c.stroke();
  // arrow head at the end near the top right, pointing along the arc
  polygon(c, {{9.6, 0.6}, {15.2, 3.2}, {10.0, 7.6}});
  c.fill();
  return c.encodePng();
}

std::string drawLoginPicture() {
  Canvas c(160, 160);
  // soft background disc
  c.setColor(kTealPale);
  c.circle(80, 82, 74);
  c.fill();
  // parcel behind the papers
  isoBox(c, 112, 58, 56, 36, kTeal, kNavy, kTealLight);
  c.setColor(kAmber);
  double dy = 28 * 0.58;
  polygon(c, {{112 - 14 - 3.5, 58 + dy / 2 + 0.4},
              {112 - 14 + 3.5, 58 + dy / 2 - 1.8},
              {112 + 14 + 3.5, 58 + 1.5 * dy - 0.4},
              {112 + 14 - 3.5, 58 + 1.5 * dy + 1.8}});
  c.fill();
  // the declaration
  c.save();
  c.translate(34, 30);
  c.rotate(-6);
  documentSheet(c, 0, 0, 72, 96, 18, 3.5);
  c.setColor(kNavy);
  c.rect(10, 12, 34, 5);
  c.fill();
  c.setColor(kTealLight);
  for (int i = 0; i < 6; ++i) c.rect(10, 27 + i * 9, i % 2 ? 40 : 52, 3.5);
  c.fill();
  c.restore();
  // the stamp
  c.setColor(kNavy);
  c.circle(96, 118, 21);
  c.fill();
  c.setColor(kAmber);
  c.circle(96, 118, 17.5);
  c.fill();
  c.setColor(kWhite);
  c.setLineWidth(5);
  c.setRoundCaps(true);
  c.moveTo(87, 118.5);
  c.lineTo(93.5, 125);
  c.lineTo(106, 111);
  c.stroke();
  return c.encodePng();
}

}  // namespace

const std::string& toolbarIconPng(int index) {
  using Draw = std::string (*)();
  static const Draw draws[kToolbarIconCount] = {drawBuilding, drawBox,   drawSheets, drawGears,
                                                drawEntries,  drawExits, drawFlask,  drawReport};
  static CachedPng cache[kToolbarIconCount];
  if (index < 0 || index >= kToolbarIconCount) throw std::out_of_range("índice de icono fuera de rango");
  return cache[index].get(draws[index]);
}

const std::string& faviconPng() {
  static CachedPng cache;
  return cache.get(drawFavicon);
}

const std::string& refreshGlyphPng() {
  static CachedPng cache;
  return cache.get(drawRefreshGlyph);
}

const std::string& loginPicturePng() {
  static CachedPng cache;
  return cache.get(drawLoginPicture);
}

}  // namespace orva::shell

// The session summary mail: sent to the company's mailbox when the session of
// a watched user ends, with the session's data and its activity lines.
//
// Building is pure (the functions below take every value they show); sending
// goes through the process's outbox, so the end of a session never waits for
// the mail server. Every value put into the HTML is escaped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/DateTime.h"

namespace orva::session {

class TUniMainModule;

struct SessionSummary {
  std::string login;                              // FUsuarioLogin
  std::string database;                           // FDataBase
  std::string company;                            // Cli_Razon
  db::DateTime start;                             // FSessionStart
  db::DateTime end;                               // the moment the session ends
  std::string address;                            // FIPCliente
  const std::vector<std::string>* log = nullptr;  // FSessionLog; null or empty: no activity
};

// "menos de 1 minuto", "N minuto(s)" or "Hh Mmin" for a session of
// `milliseconds`, its minutes rounded to the nearest (a half to the even one).
std::string TextoDuracion(std::int64_t milliseconds);

// Milliseconds from `from` to `to`.
std::int64_t millisecondsBetween(const db::DateTime& from, const db::DateTime& to);

// The rows of the activity table: one per log line, split at its first ": "
// into time and action, alternating white and #F7FCFB; a single italic row
// when there is no line.
std::string GenerarFilasActividad(const std::vector<std::string>* log);

// "📋 Resumen de Sesión - ORVA Pradel 24 - " + login + " - " + dd/mm/yyyy.
std::string sessionSummarySubject(const std::string& login, const db::DateTime& today);

// The whole HTML document.
std::string sessionSummaryHtml(const SessionSummary& summary);

// The session module's EnviarResumenSesion: sends the summary of `module`'s session when the company has a mail
// address; nothing otherwise. Returns without waiting for the mail server.
void sendSessionSummary(TUniMainModule& module);

}  // namespace orva::session

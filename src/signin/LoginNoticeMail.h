// The login notice: the mail that tells the company's mailbox that a watched
// user signed in, to which database and when.
//
// Building is pure; sending goes through the process's outbox, so the
// sign-in never waits for the mail server. Every value put into the HTML is
// escaped.
#pragma once

#include <string>

#include "platform/db/DateTime.h"

namespace orva::session {
class TUniMainModule;
}

namespace orva::signin {

// The address text that the notice shows and that the session summary repeats.
inline constexpr const char* kNoticeAddressText = "(ver log del servidor)";

struct LoginNotice {
  std::string login;     // Usu_Login
  std::string database;  // FDataBase
  std::string company;   // Cli_Razon
  db::DateTime now;      // shown as dd/mm/yyyy hh:nn:ss; its year is the footer's
};

// "🔑 Inicio de Sesión - ORVA Pradel 24 - " + login + " - " + dd/mm/yyyy.
std::string loginNoticeSubject(const std::string& login, const db::DateTime& today);

// The whole HTML document.
std::string loginNoticeHtml(const LoginNotice& notice);

// When the company has a mail address: sets the session's FIPCliente to
// kNoticeAddressText and posts the notice. Nothing otherwise.
void sendLoginNotice(session::TUniMainModule& module, const std::string& login);

}  // namespace orva::signin

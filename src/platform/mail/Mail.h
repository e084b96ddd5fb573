// The mail layer in one include: messages (MailMessage.h) and the background
// SMTP sender (MailOutbox.h). System code includes this header, never libcurl's.
#pragma once

#include "platform/mail/MailMessage.h"
#include "platform/mail/MailOutbox.h"

// The door new phones pass when asking is switched on: a phone that is not remembered is held,
// sent nothing and not listened to, until a person answers the prompt on the PC. One question is
// open at a time; other unknown phones wait in line behind it (at most maxPhonesInLine) and are
// asked about in turn. The bookkeeping lives under consentMu (core/state.h); answers come from the
// UI thread, new phones from the accept task. The gate keeps each question's deadline itself: a
// task of its own, running only while a question is open, refuses the question once
// consentAnswerTime has passed without an answer.
#pragma once

#include <cstdint>
#include <memory>

#include "core/phone_consent.h"
#include "service/connection.h"

// A connection just taken into clients, on the accept task before its first read is asked for:
// true when it is to be greeted now (asking is off, or the phone is remembered). Otherwise the
// gate has it: closed at once (refused a moment ago, or the line is full) or held with
// awaitingConsent set.
bool admitThroughConsent(const std::shared_ptr<Connection>& c);

// The question open now; id 0 when no phone waits.
ConsentQuestion currentConsentQuestion();

// A person's answer to question `id`; nothing when that question is no longer open. Allowing
// greets the phone and lets it be heard; always allowing also remembers it with today's date;
// refusing closes it and refuses its phone at once for refusalMemory. A question no prompt could
// show (nobodyAsked) is refused too: nobody can say yes. Then the next phone in line is asked about.
void answerConsent(uint64_t id, ConsentAnswer answer);

// The network task ended `c`: if it waited at the door it leaves the line (and its question, if
// open, closes; the next phone is asked about).
void leaveConsentLine(const std::shared_ptr<Connection>& c);

// Pausing: every phone at the door is closed and the question closes. Nobody is remembered as refused.
void closeConsentLine();

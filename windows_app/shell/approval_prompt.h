// The prompt that asks a person whether a new phone may take control of the PC: a small topmost
// window with the phone's address and three buttons. It shows whatever question the service has
// open (serviceCalls.consentQuestion) and hands the person's answer back
// (serviceCalls.answerConsent); it never answers by itself. When the question's time is up, or no
// prompt can show it, is the consent gate's to decide (service/consent_gate).
#pragma once

#include "shell/program_window.h"  // WM_APPROVAL_CHANGED, WM_APPROVAL_UNSEEN
#include "win/types.h"

constexpr const char* approvalWindowClass = "BramblinkApprovalWindowClass";

// The prompt's buttons; also taken as WM_COMMAND sent to the prompt window.
constexpr UINT ID_APPROVE_ONCE = 3001;    // this connection only
constexpr UINT ID_APPROVE_ALWAYS = 3002;  // remember the phone
constexpr UINT ID_APPROVE_REFUSE = 3003;

// Any task: the open question changed (asked, answered, timed out, its phone gone); the prompt,
// on a thread of its own (started with the first question), brings its window in line with it.
// True when the prompt follows: its thread was told or is starting, or start-up has not yet built
// the control window and the question waits for it. False when there is no window to ask with; it
// calls nothing back, so the caller decides what becomes of the question.
bool approvalPromptChanged();

// UI thread, once start-up has built (or failed to build) the control window: a question that
// came before is asked now. When there is no window to ask with, the gate hears that nobody could
// be asked (ConsentAnswer::nobodyAsked) and decides.
void startApprovalPrompts();

// UI thread (WM_APPROVAL_UNSEEN): the prompt could not take the front, so the tray's balloon says
// that a phone waits, with its address.
void showApprovalBalloon();

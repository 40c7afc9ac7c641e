// The prompt that asks a person whether a new phone may take control of the PC: a small topmost
// window with the phone's address and three buttons. It shows whatever question the service has
// open (serviceCalls.consentQuestion) and hands the answer back (serviceCalls.answerConsent).
#pragma once

#include "win/types.h"

constexpr const char* approvalWindowClass = "BramblinkApprovalWindowClass";

// The prompt's buttons; also taken as WM_COMMAND sent to the prompt window.
constexpr UINT ID_APPROVE_ONCE = 3001;    // this connection only
constexpr UINT ID_APPROVE_ALWAYS = 3002;  // remember the phone
constexpr UINT ID_APPROVE_REFUSE = 3003;

// Posted to the control window when the open question changed (WM_APP + 18).
constexpr UINT WM_APPROVAL_CHANGED = 0x8000 + 18;

// Any task: the open question changed (asked, answered, timed out, its phone gone); the UI thread
// brings the prompt in line with it. Until start-up has built the control window the question
// waits for it; when start-up could not build it nobody can answer, and the question counts as
// refused at once.
void approvalPromptChanged();

// UI thread, once start-up has built (or failed to build) the control window: a question that
// came before is asked now.
void startApprovalPrompts();

// UI thread: shows, updates or closes the prompt to match the open question.
void syncApprovalPrompt();

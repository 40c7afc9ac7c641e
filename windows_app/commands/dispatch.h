#pragma once

#include "service/wire.h"

// Executes one command on the reader task of the connection that sent it and returns when done.
void handleCommand(const IncomingCmd& cmd);

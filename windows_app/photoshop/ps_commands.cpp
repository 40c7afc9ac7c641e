#include "commands/dispatch.h"

// The ps. family arrives with the Photoshop bridge; until then it has no rows.
std::span<const ActionEntry> photoshopActions() { return {}; }

#pragma once

// Sends screen frames to every phone while a trackpad view asks for them.
void runScreenStreamLoop();

// Taking the Lumen driver's screen for the editor and giving it back to DOS.
//
// lumenInit fills LumenState (size, planes, mode word, the driver setting to give back) and
// obtains the SaveStack at the first start; a restart keeps the SaveStack of the first start, so
// any number of restarts around child programs use one block of DOS memory. The mode word is 0
// until an init succeeds and becomes 0 again whenever the driver is not found in its mode.
#pragma once

#include <cstdint>

constexpr int16_t LUMEN_INIT_OK = 0;
constexpr int16_t LUMEN_INIT_NO_MEMORY = 1;  // DOS has no 32,768 bytes for the SaveStack
constexpr int16_t LUMEN_INIT_NO_DRIVER = 2;  // not resident, or not in its mode

// restart 0: the first start; 1: after a child program, when a driver left out of its mode is
// asked to return to the mode of the first start.
int16_t lumenInit(uint16_t restart);
// Clears the screen, switches the console cursor on and hands the screen back to DOS.
void lumenShutdown();

void resetLumenSetup();

// Stand-in for Windows critical sections: a re-entrant lock. The thread that holds it may enter
// again; it is free after as many leaves as enters.
#pragma once

#include "platform/WinTypes.h"

void InitializeCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);

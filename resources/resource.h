// Resource identifiers shared by the resource script and the program.
#pragma once

#define IDB_DIRECTION 102
#define IDB_ADDRESS_UP 103
#define IDB_ADDRESS_DOWN 104
#define IDB_STOP 105
#define IDB_START 106
#define IDB_EXIT 107
#define IDB_INTERNET 108
#define IDI_PANEL 109

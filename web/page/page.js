// The throttle page: one WebSocket to the program that served it.
"use strict";

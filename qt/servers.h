#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "qt/phone_server.h"
#include "qt/web_server.h"
#include "station/turnouts/coil_queue.h"
#include "throttle/layout_file.h"

namespace ferrox {

// The native program's two servers, the phones' and the pages', either of
// which may be off (null): what both are given, in one place for the panel
// and the service.

// The layout to each server that runs.
inline void GiveLayout(PhoneServer* phones, WebServer* pages, Layout layout) {
  if (pages) pages->Core().SetLayout(layout);
  if (phones) phones->Core().SetLayout(std::move(layout));
}

// What LineTurnouts gives the open line's turnouts to (null: none): each
// server that runs at that moment. Both pointers must outlive the result.
inline std::function<void(TurnoutQueue*)> GiveTurnouts(const std::unique_ptr<PhoneServer>& phones,
                                                       const std::unique_ptr<WebServer>& pages) {
  return [&phones, &pages](TurnoutQueue* queue) {
    if (phones) phones->Core().SetTurnouts(queue);
    if (pages) pages->Core().SetTurnouts(queue);
  };
}

}  // namespace ferrox

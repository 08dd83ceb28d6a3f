#pragma once
// The caller's handlers of one event, by registration token. Close releases them all.

#include <cstdint>
#include <utility>
#include <vector>

#include "com.hpp"

namespace standin {

std::int64_t next_token();

template <class Handler>
class Handlers {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    token->value = next_token();
    list_.emplace_back(token->value, Ref<Handler>::share(handler));
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    for (auto it = list_.begin(); it != list_.end(); ++it) {
      if (it->first == token.value) {
        list_.erase(it);
        return S_OK;
      }
    }
    return S_OK;  // WebView2 ignores a token it does not know
  }
  bool empty() const { return list_.empty(); }
  void clear() { list_.clear(); }
  // Calls every handler; a handler may add or remove handlers meanwhile.
  template <class Sender, class Args>
  void raise(Sender* sender, Args* args) {
    auto copy = list_;
    for (auto& [token, handler] : copy) handler->Invoke(sender, args);
  }

 private:
  std::vector<std::pair<std::int64_t, Ref<Handler>>> list_;
};

// Handlers of events the stand-in never raises: kept, so that Close releases them as WebView2 does.
class Kept {
 public:
  HRESULT add(IUnknown* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    token->value = next_token();
    list_.emplace_back(token->value, Ref<IUnknown>::share(handler));
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    std::erase_if(list_, [&](const auto& e) { return e.first == token.value; });
    return S_OK;
  }
  void clear() { list_.clear(); }

 private:
  std::vector<std::pair<std::int64_t, Ref<IUnknown>>> list_;
};

}  // namespace standin

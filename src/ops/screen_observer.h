// The observer of a run shown in the operation window: ESC stops it every
// 256 addresses (other keys wait for the next prompt), a rejected socket
// gets its red line and three beeps, and the screen is shown between
// addresses at most about 30 times a second.
#pragma once

#include <cstdio>

#include "ops/frame.h"
#include "ops/operation_context.h"

namespace kordex::ops {

class ScreenObserver : public OperationObserver {
 public:
  // `reject_format` is the rejection line, with the socket number and the
  // device address ("Device #%d,programmed error at %06lX").
  ScreenObserver(OperationContext& ctx, OperationFrame& frame, const char* reject_format = nullptr)
      : ctx_(ctx), frame_(frame), reject_format_(reject_format) {}

  void on_reject(int socket, std::uint32_t device_address, std::uint8_t, std::uint8_t) override {
    if (reject_format_ == nullptr) return;
    ctx_.console.set_cursor(13 + socket, 41);
    ctx_.console.con_printf(reject_format_, socket + 1, static_cast<unsigned long>(device_address));
    frame_.paint_error(13 + socket, 77);
    ctx_.console.beep_three();
  }
  void on_progress(std::uint32_t) override { ctx_.console.show_progress(); }
  bool should_stop() override { return frame_.check_abort() == 1; }

 protected:
  OperationContext& ctx_;
  OperationFrame& frame_;

 private:
  const char* reject_format_;
};

}  // namespace kordex::ops

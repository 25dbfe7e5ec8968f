// The programmer's start key: a press answers an operation prompt like the
// Y key.
#pragma once

#include "hw/card.h"

namespace kordex::hw {

// What an accepted press stands for: the Y key's "y".
inline constexpr int start_key_answer = 'y';
// Reads of the key register after a press within which the key must read
// released; a key still reported after them is held and ignored.
inline constexpr int start_key_release_reads = 1000;

// 'y' (121) when a start-key press was accepted (the pass indicator is then
// turned off), else 0. Never waits for a press.
int poll_start_key(Card& card);

}  // namespace kordex::hw

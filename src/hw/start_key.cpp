#include "hw/start_key.h"

#include <cstdint>

namespace kordex::hw {

int poll_start_key(Card& card) {
  // Variant 1 cards report the key in bit 7 of 0xE4, the others in bit 0 of
  // 0xE7.
  const bool variant_1 = card.card_variant == 1;
  const std::uint16_t mask = variant_1 ? 0x80 : 0x01;
  card.select_register(variant_1 ? 0xE4 : 0xE7);
  if ((card.read_register() & mask) == 0) return 0;
  // The selection stands: the release wait reads the same register.
  for (int read = 0; read < start_key_release_reads; ++read) {
    if ((card.read_register() & mask) == 0) {
      card.pass_lamp_off();
      return start_key_answer;
    }
  }
  return 0;
}

}  // namespace kordex::hw

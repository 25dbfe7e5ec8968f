// The catalogue data. Each device list is one row per device type in the
// order of the type menu, ended by kEndOfList; the manufacturer table is in
// the order of the Mfr. menu, ended by an entry without a name.
//
// Device rows: name, size in bytes (written as KB times kKiB), nominal Vpp
// (VppIndex), class (DeviceClass), size class, default algorithm
// (AlgorithmId).
#include "catalogue/catalogue.h"

#include <cstdint>

namespace kordex::catalogue {
namespace {

// The largest size, 1024 * kKiB, is 1048576 bytes, so sizes need the 32-bit type.
constexpr std::uint32_t kKiB = 1024;
// The null name is what every walk over a device list stops at. This object itself also stands in
// for a device or list asked for with an index out of range, and as a namespace constant it can be
// returned by pointer or reference.
constexpr DeviceEntry kEndOfList{nullptr, 0, 0, 0, 0, 0};

// clang-format off
constexpr DeviceEntry kGeneralDevices[] = {
    {"27010/C010",    128 * kKiB, kVpp12_5V,  kByteWide,   0, kQuick},
    {"27101",         128 * kKiB, kVpp12_5V,  kByteWide,   0, kQuick},
    {"271023",        128 * kKiB, kVpp12_5V,  kByteWide,   0, kQuick},
    {"27301",         128 * kKiB, kVpp12_5V,  kMaskPinout, 0, kQuick},
    {"231024",        128 * kKiB, kVpp12_5V,  kMaskPinout, 0, kQuick},
    {"27C020",        256 * kKiB, kVpp12_5V,  kByteWide,   1, kQuick},
    {"27C040",        512 * kKiB, kVpp12_5V,  kByteWide,   2, kQuick},
    {"27C080",       1024 * kKiB, kVpp12_5V,  kByteWide,   3, kQuick},
    {"27513/C513",     64 * kKiB, kVpp12_5V,  kPageMode,   0, kQuick},
    {"27011/C011",    128 * kKiB, kVpp12_5V,  kPageMode,   1, kQuick},
    kEndOfList,
};

// The 28F010 row shows the pattern of all kEeprom rows in these lists: 12V and kQuick4 together.
constexpr DeviceEntry kAmdMmiDevices[] = {
    {"27C010",        128 * kKiB, kVpp12_5V,  kByteWide,   0, kQuick},
    {"27H010",        128 * kKiB, kVpp12_5V,  kByteWide,   0, kQuick},
    {"27HB010",       128 * kKiB, kVpp12_5V,  kByteWide,   0, kQuick},
    {"27C100",        128 * kKiB, kVpp12_5V,  kMaskPinout, 0, kQuick},
    {"27C020",        256 * kKiB, kVpp12_5V,  kByteWide,   1, kQuick},
    {"27C040",        512 * kKiB, kVpp12_5V,  kByteWide,   2, kQuick},
    {"27C080",       1024 * kKiB, kVpp12_5V,  kByteWide,   3, kQuick},
    {"28F010",        128 * kKiB, kVpp12V,    kEeprom,     0, kQuick4},
    kEndOfList,
};

// kFlash is the default here for byte-wide and page-mode parts alike, so the algorithm does not
// follow from the device class.
constexpr DeviceEntry kAtmelDevices[] = {
    {"AT27C010/L",    128 * kKiB, kVpp12_5V,  kByteWide,   0, kFlash},
    {"AT27LV010",     128 * kKiB, kVpp12_5V,  kByteWide,   0, kFlash},
    {"AT27C011",      128 * kKiB, kVpp12_5V,  kPageMode,   1, kFlash},
    {"AT27C040",      512 * kKiB, kVpp12_5V,  kByteWide,   2, kFlash},
    {"AT27LV040",     512 * kKiB, kVpp12_5V,  kByteWide,   2, kFlash},
    {"AT27LC010",     128 * kKiB, kVpp12_5V,  kByteWide,   0, kFlash},
    {"AT27LV020",     256 * kKiB, kVpp12_5V,  kByteWide,   1, kFlash},
    kEndOfList,
};

constexpr DeviceEntry kCatalystDevices[] = {
    {"27C010",        128 * kKiB, kVpp12_5V,  kByteWide,   0, kQuick},
    {"28F010",        128 * kKiB, kVpp12V,    kEeprom,     0, kQuick4},
    kEndOfList,
};

// MBM27C4001 has size class 4, while the other byte-wide 512 KB rows have 2. The size class
// therefore cannot be worked out from the size and has to be given in each row.
constexpr DeviceEntry kFujitsuDevices[] = {
    {"27C1000",       128 * kKiB, kVpp12_5V,  kMaskPinout, 0, kFujitsu},
    {"27C1001",       128 * kKiB, kVpp12_5V,  kByteWide,   0, kFujitsu},
    {"MBM27C4001",    512 * kKiB, kVpp12_5V,  kByteWide,   4, kFujitsu},
    kEndOfList,
};

constexpr DeviceEntry kHitachiDevices[] = {
    {"27C101",        128 * kKiB, kVpp12_5V,  kByteWide,   0, kHitachi},
    {"27C4001",       512 * kKiB, kVpp12_5V,  kByteWide,   2, kHitachi},
    {"27C301",        128 * kKiB, kVpp12_5V,  kMaskPinout, 0, kHitachi},
    {"231024",        128 * kKiB, kVpp12_5V,  kMaskPinout, 0, kHitachi},
    {"28F101",        128 * kKiB, kVpp12V,    kEeprom,     0, kQuick4},
    {"29C101B",       128 * kKiB, kVpp12V,    kEeprom,     0, kQuick4},
    kEndOfList,
};

// 27C010A is the one row in the catalogue that pairs 12V with a class other than kEeprom, and the
// only one with kQuick3. It must stay distinct from 27010/C010, which has the same size and class
// but takes 12.5V.
constexpr DeviceEntry kIntelDevices[] = {
    {"27513/C513",     64 * kKiB, kVpp12_5V,  kPageMode,   0, kQuick},
    {"27C100",        128 * kKiB, kVpp12_5V,  kMaskPinout, 0, kQuick},
    {"27010/C010",    128 * kKiB, kVpp12_5V,  kByteWide,   0, kQuick},
    {"27C010A",       128 * kKiB, kVpp12V,    kByteWide,   0, kQuick3},
    {"27011/C011",    128 * kKiB, kVpp12_5V,  kPageMode,   1, kQuick},
    {"27C020",        256 * kKiB, kVpp12_5V,  kByteWide,   1, kQuick},
    {"27C040",        512 * kKiB, kVpp12_5V,  kByteWide,   2, kQuick},
    {"27C080",       1024 * kKiB, kVpp12_5V,  kByteWide,   3, kQuick},
    {"28F010",        128 * kKiB, kVpp12V,    kEeprom,     0, kQuick4},
    kEndOfList,
};

constexpr DeviceEntry kMicrochipDevices[] = {
    {"27C513",         64 * kKiB, kVpp12_5V,  kPageMode,   0, kQuick},
    kEndOfList,
};

// The default algorithm changes within this list: the 128 KB and 256 KB 27C parts use kHitachi,
// the 512 KB ones kQuick.
constexpr DeviceEntry kMitsubishiDevices[] = {
    {"M5M27C101",     128 * kKiB, kVpp12_5V,  kByteWide,   0, kHitachi},
    {"M5M27C100",     128 * kKiB, kVpp12_5V,  kMaskPinout, 0, kHitachi},
    {"M5M27C201",     256 * kKiB, kVpp12_5V,  kByteWide,   1, kHitachi},
    {"M5M27C401",     512 * kKiB, kVpp12_5V,  kByteWide,   2, kQuick},
    {"28F101",        128 * kKiB, kVpp12V,    kEeprom,     0, kQuick4},
    {"M5M27C401K",    512 * kKiB, kVpp12_5V,  kByteWide,   2, kQuick},
    {"M5M27C401AK",   512 * kKiB, kVpp12_5V,  kByteWide,   2, kQuick},
    kEndOfList,
};

// The digits of a name do not give the class: here the 1001 part has the mask pinout and the 1000
// part is byte-wide, the reverse of the Fujitsu, NEC and SGS-THOMSON lists.
constexpr DeviceEntry kMxicDevices[] = {
    {"MX27C/L1000",   128 * kKiB, kVpp12_5V,  kByteWide,   0, kQuick},
    {"MX27C1001",     128 * kKiB, kVpp12_5V,  kMaskPinout, 0, kQuick},
    {"MX27C2000",     256 * kKiB, kVpp12_5V,  kByteWide,   1, kHitachi},
    {"MX27C4000",     512 * kKiB, kVpp12_5V,  kByteWide,   2, kQuick},
    kEndOfList,
};

constexpr DeviceEntry kNsDevices[] = {
    {"27C010",        128 * kKiB, kVpp12_5V,  kByteWide,   0, kQuick},
    {"27C020",        256 * kKiB, kVpp12_5V,  kByteWide,   1, kQuick},
    {"27LV010",       128 * kKiB, kVpp12_5V,  kByteWide,   0, kQuick},
    {"27C040",        512 * kKiB, kVpp12_5V,  kByteWide,   2, kQuick},
    {"27P040",        512 * kKiB, kVpp12_5V,  kByteWide,   2, kQuick},
    kEndOfList,
};

// 27C8001 is the only row that uses kQuick2.
constexpr DeviceEntry kNecDevices[] = {
    {"27C1001/A",     128 * kKiB, kVpp12_5V,  kByteWide,   0, kQuick},
    {"27C1000/A",     128 * kKiB, kVpp12_5V,  kMaskPinout, 0, kQuick},
    {"27C2001",       256 * kKiB, kVpp12_5V,  kByteWide,   1, kQuick},
    {"27C4001",       512 * kKiB, kVpp12_5V,  kByteWide,   2, kQuick},
    {"27C8001",      1024 * kKiB, kVpp12_5V,  kByteWide,   3, kQuick2},
    kEndOfList,
};

// Every row here takes 12.75V, although kQuick goes with 12.5V in the other lists.
constexpr DeviceEntry kOkiDevices[] = {
    {"MSM271000",     128 * kKiB, kVpp12_75V, kByteWide,   0, kQuick},
    {"MSM27C101/H",   128 * kKiB, kVpp12_75V, kByteWide,   0, kQuick},
    {"MSM27C2000",    256 * kKiB, kVpp12_75V, kByteWide,   1, kQuick},
    {"MSM27C401",     512 * kKiB, kVpp12_75V, kByteWide,   2, kQuick},
    kEndOfList,
};

constexpr DeviceEntry kSgsThomsonDevices[] = {
    {"27C1000",       128 * kKiB, kVpp12_5V,  kMaskPinout, 0, kQuick},
    {"27C1001",       128 * kKiB, kVpp12_5V,  kByteWide,   0, kQuick},
    {"27C2001",       256 * kKiB, kVpp12_5V,  kByteWide,   1, kQuick},
    {"27C4001",       512 * kKiB, kVpp12_5V,  kByteWide,   2, kQuick},
    kEndOfList,
};

constexpr DeviceEntry kPhilipsDevices[] = {
    {"27010/C010",    128 * kKiB, kVpp12_5V,  kByteWide,   0, kQuick},
    kEndOfList,
};

// Names repeat between manufacturers with different settings: 27C010 defaults to kFlash here and
// to kQuick under AMD/MMI. A device is therefore identified by its manufacturer and row numbers,
// not by its name. "27C040/PC040" uses all 12 characters that kDeviceNameMax allows.
constexpr DeviceEntry kTiDevices[] = {
    {"27C010",        128 * kKiB, kVpp12_5V,  kByteWide,   0, kFlash},
    {"27C020",        256 * kKiB, kVpp12_5V,  kByteWide,   1, kFlash},
    {"27C040/PC040",  512 * kKiB, kVpp12_5V,  kByteWide,   2, kFlash},
    kEndOfList,
};

// With 11 devices this is the longest list and fills kMaxDevicesPerList exactly; a twelfth row
// needs that constant raised, or the assertion below stops the build.
constexpr DeviceEntry kToshibaDevices[] = {
    {"532000",        256 * kKiB, kVpp12_5V,  kByteWide,   1, kQuick},
    {"534000",        512 * kKiB, kVpp12_5V,  kByteWide,   2, kQuick},
    {"54/H1000",      128 * kKiB, kVpp12_5V,  kByteWide,   0, kQuick},
    {"54/H1001",      128 * kKiB, kVpp12_5V,  kMaskPinout, 0, kQuick},
    {"57/H1000",      128 * kKiB, kVpp12_5V,  kByteWide,   0, kQuick},
    {"57/H1001",      128 * kKiB, kVpp12_5V,  kMaskPinout, 0, kQuick},
    {"572000",        256 * kKiB, kVpp12_5V,  kByteWide,   1, kQuick},
    {"574000",        512 * kKiB, kVpp12_5V,  kByteWide,   2, kQuick},
    {"544000",        512 * kKiB, kVpp12_5V,  kByteWide,   2, kQuick1},
    {"578000",       1024 * kKiB, kVpp12_5V,  kByteWide,   2, kQuick},
    {"538000",       1024 * kKiB, kVpp12_5V,  kByteWide,   2, kQuick},
    kEndOfList,
};

// The two parts differ only in Vpp and algorithm, so both fields must be changed with care for the
// row they belong to.
constexpr DeviceEntry kWsiDevices[] = {
    {"WS27C010L",     128 * kKiB, kVpp12_75V, kByteWide,   0, kWsi1},
    {"WS27C010F",     128 * kKiB, kVpp12_5V,  kByteWide,   0, kWsi2},
    kEndOfList,
};

constexpr DeviceEntry kSonyDevices[] = {
    {"CXK27C1000",    128 * kKiB, kVpp12_5V,  kMaskPinout, 0, kQuick},
    {"CXK27C1001",    128 * kKiB, kVpp12_5V,  kByteWide,   0, kQuick},
    kEndOfList,
};

constexpr DeviceEntry kIctDevices[] = {
    {"27CX010",       128 * kKiB, kVpp12_5V,  kByteWide,   0, kQuick},
    kEndOfList,
};

constexpr DeviceEntry kOmniWaveDevices[] = {
    {"27C101",        128 * kKiB, kVpp12_5V,  kByteWide,   0, kQuick},
    kEndOfList,
};

constexpr DeviceEntry kIssiDevices[] = {
    {"IS27HC010",     128 * kKiB, kVpp12_5V,  kByteWide,   0, kQuick},
    kEndOfList,
};

constexpr DeviceEntry kCypressDevices[] = {
    {"CY27HC010",     128 * kKiB, kVpp12_5V,  kByteWide,   0, kQuick},
    kEndOfList,
};

// The row number is the index m used throughout DeviceCatalogue, so moving a row changes which
// devices a given (m, d) names. A list is held as a bare pointer without its length, which is why
// each one needs its terminating entry.
constexpr ManufacturerEntry kManufacturers[] = {
    {.name = "GENERAL",     .devices = kGeneralDevices},
    {.name = "AMD/MMI",     .devices = kAmdMmiDevices},
    {.name = "ATMEL",       .devices = kAtmelDevices},
    {.name = "CATALYST",    .devices = kCatalystDevices},
    {.name = "FUJITSU",     .devices = kFujitsuDevices},
    {.name = "HITACHI",     .devices = kHitachiDevices},
    {.name = "INTEL",       .devices = kIntelDevices},
    {.name = "MICROCHIP",   .devices = kMicrochipDevices},
    {.name = "MITSUBISHI",  .devices = kMitsubishiDevices},
    {.name = "MXIC",        .devices = kMxicDevices},
    {.name = "NS",          .devices = kNsDevices},
    {.name = "NEC",         .devices = kNecDevices},
    {.name = "OKI",         .devices = kOkiDevices},
    {.name = "SGS-THOMSON", .devices = kSgsThomsonDevices},
    {.name = "PHILIPS",     .devices = kPhilipsDevices},
    {.name = "TI",          .devices = kTiDevices},
    {.name = "TOSHIBA",     .devices = kToshibaDevices},
    {.name = "WSI",         .devices = kWsiDevices},
    {.name = "SONY",        .devices = kSonyDevices},
    {.name = "ICT",         .devices = kIctDevices},
    {.name = "OMNI-WAVE",   .devices = kOmniWaveDevices},
    {.name = "ISSI",        .devices = kIssiDevices},
    {.name = "CYPRESS",     .devices = kCypressDevices},
    {.name = nullptr,       .devices = nullptr},
};
// clang-format on

// Indexed by AlgorithmId; ids 0 and 5 have a blank for a name.
constexpr const char* kAlgorithmNames[kAlgorithmCount] = {
    " ",    "INTL",    "QUICK",   "INTR",   "FLASH",  " ",      "WSI1",   "NSCMOS",
    "WSI2", "HITACHI", "FUJITSU", "QUICK1", "QUICK2", "QUICK3", "QUICK4",
};

// Indexed by DeviceClass.
constexpr const char* kClassNames[kDeviceClassCount] = {"BYTE WIDE", "MASK PINOUT", "PAGE MODE", "EEPROM"};

// Indexed by DeviceClass: every class fills the data lines with FFh.
constexpr int kClassFillFlags[kDeviceClassCount] = {1, 1, 1, 1};

// clang-format off
// Indexed by VppIndex: the label of the status panel and the code for the
// card's Vpp DAC.
constexpr const char* kVppLabels[kVppCount] =     {"",    "12.5V", "12.75V", "13.0V", "13.5V", "12V"};
// Each code belongs to the label in the same position above. The order is that of VppIndex, not of
// voltage: 12V comes last, though its code 78h is below the 7Fh of 12.5V. A missing value at the
// end would compile and read as 0.
constexpr std::uint8_t kVppDacCodes[kVppCount] =  {0x32,  0x7F,    0x82,     0x84,    0x89,    0x78};

// Indexed by VccIndex: the label of the status panel and the code for the
// card's Vcc DAC.
constexpr const char* kVccLabels[kVccCount] =     {"4.75V", "5.0V", "5.25V", "6.0V", "6.25V", "6.5V", "5.5V"};
// Here too the last column is out of voltage order: 5.5V has 8Bh, between the 84h of 5.25V and the
// 96h of 6.0V. A new step must be added to both rows and to VccIndex at the same position.
constexpr std::uint8_t kVccDacCodes[kVccCount] =  {0x77,    0x7D,   0x84,    0x96,   0x9C,    0xA3,   0x8B};
// clang-format on

constexpr int list_length(const DeviceEntry* list) {
  // The result leaves out the terminating entry, so it is also that entry's index. The list must
  // not be null and must be terminated; for the built-in lists the assertions below run this at
  // compile time, where reading past an array is an error.
  int n = 0;
  while (list[n].name != nullptr) ++n;
  return n;
}

// Counts the named rows only: 23, with the nameless row at index 23.
constexpr int table_length() {
  int n = 0;
  while (kManufacturers[n].name != nullptr) ++n;
  return n;
}

// Gives 11, from the TOSHIBA list. It measures the built-in lists, whose lengths never change at
// run time.
constexpr int longest_list() {
  int longest = 0;
  for (int m = 0; kManufacturers[m].name != nullptr; ++m) {
    if (list_length(kManufacturers[m].devices) > longest) longest = list_length(kManufacturers[m].devices);
  }
  return longest;
}

// The constructor and the range checks go by kManufacturerCount, while manufacturer_count walks
// the table. This keeps the two in step: a new manufacturer needs both a row and a higher
// constant.
static_assert(table_length() == kManufacturerCount);
// The constructor copies without a bounds check and relies on this. Each DeviceList has 12 places,
// so a list of 11 still leaves one for its end.
static_assert(longest_list() <= kMaxDevicesPerList);

// Accepts 0 to count - 1. The indices are signed, so the lower bound has to be tested as well.
constexpr bool in_range(int i, int count) { return i >= 0 && i < count; }

}  // namespace

// Ids 0 and 5 are in range and give the single blank from the table, unlike an id outside it,
// which gives a text of no characters.
const char* algorithm_name(int id) { return in_range(id, kAlgorithmCount) ? kAlgorithmNames[id] : ""; }

const char* class_name(int device_class) {
  return in_range(device_class, kDeviceClassCount) ? kClassNames[device_class] : "";
}

// Every class in the table has 1, so a 0 from here comes from an index outside it.
int class_fill_flag(int device_class) {
  return in_range(device_class, kDeviceClassCount) ? kClassFillFlags[device_class] : 0;
}

const char* vpp_label(int vpp_index) { return in_range(vpp_index, kVppCount) ? kVppLabels[vpp_index] : ""; }

// Index 0 is a valid entry with the code 32h; only an index outside the table gives 0.
std::uint8_t vpp_dac_code(int vpp_index) {
  return in_range(vpp_index, kVppCount) ? kVppDacCodes[vpp_index] : std::uint8_t{0};
}

const char* vcc_label(int vcc_index) { return in_range(vcc_index, kVccCount) ? kVccLabels[vcc_index] : ""; }

std::uint8_t vcc_dac_code(int vcc_index) {
  return in_range(vcc_index, kVccCount) ? kVccDacCodes[vcc_index] : std::uint8_t{0};
}

// Copies the constant lists into this object, so that set_algorithm changes only its own copy. The
// terminating entry is not copied: lists_ starts out with empty entries, and the first one after
// the copied rows ends the list.
DeviceCatalogue::DeviceCatalogue() {
  for (int m = 0; m < kManufacturerCount; ++m) {
    const DeviceEntry* list = kManufacturers[m].devices;
    for (int d = 0; list[d].name != nullptr; ++d) lists_[m][d] = list[d];
  }
}

int DeviceCatalogue::manufacturer_count() const { return table_length(); }

// Index 23 fails the range check and gives nullptr, just as the table's last row would, so a loop
// may run until the name is null.
const char* DeviceCatalogue::manufacturer_name(int m) const {
  return in_range(m, kManufacturerCount) ? kManufacturers[m].name : nullptr;
}

// For m out of range the caller gets a list holding only its end, so a walk over it stops at once.
// Otherwise the pointer leads into this object: it is valid as long as the catalogue lives and
// shows later algorithm changes.
const DeviceEntry* DeviceCatalogue::devices(int m) const {
  return in_range(m, kManufacturerCount) ? lists_[m].data() : &kEndOfList;
}

// Needs no check of m, because devices gives an empty list for a bad one and the count is then 0.
int DeviceCatalogue::device_count(int m) const { return list_length(devices(m)); }

const DeviceEntry& DeviceCatalogue::device(int m, int d) const {
  // d may be up to 11, the place for the end of the longest list. For MICROCHIP, with one device,
  // d = 1 to 11 give empty entries from lists_, and d = 12 gives kEndOfList.
  if (!in_range(m, kManufacturerCount) || !in_range(d, kMaxDevicesPerList + 1)) return kEndOfList;
  return lists_[m][d];
}

void DeviceCatalogue::set_algorithm(int m, int d, std::int16_t algorithm) {
  // Tested against the list's real length, not its capacity, so a terminating entry is never
  // written: for PHILIPS only d = 0 passes. The algorithm value is stored as given, and
  // algorithm_name copes with an id outside its table.
  if (in_range(m, kManufacturerCount) && in_range(d, device_count(m))) lists_[m][d].algorithm = algorithm;
}

}  // namespace kordex::catalogue

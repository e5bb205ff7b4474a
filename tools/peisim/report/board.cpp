// Report section: the board firmware around the module (board HOB, board routines, another
// module's board configuration) and the board-information block field by field.
#include <algorithm>
#include <cstring>

#include "board/board_gpio.h"
#include "board/board_info.h"
#include "sim/board/board_silicon.h"
#include "sim/devices/gpio_community.h"
#include "sim/devices/gpio_expander.h"
#include "sim/devices/serial_io_i2c_controller.h"
#include "sim/pi/hob.h"
#include "tools/peisim/report/json_writer.h"
#include "tools/peisim/report/names.h"
#include "tools/peisim/report/report.h"

namespace peisim {
namespace {

// The block's fields as the runner knows them, kept apart from the module's loading table:
// a slip in either shows as a value that disagrees with its PCD.
struct InfoField {
  // A view that owns nothing: it points at a literal or at the static names in BuildInfoFields.
  std::string_view name;
  uint8_t offset;
  uint8_t width;   // bytes
  // In kTbtFields this is relative to the controller's first token; in the finished list it is the
  // PCD token itself.
  int token;       // -1: not from a PCD
  bool boolean;
};

// The fields of one Thunderbolt controller, from its first byte.
constexpr InfoField kTbtFields[] = {
    {"Setting00", 0x00, 4, 0, false},      {"RootPortNumber", 0x04, 1, 1, false}, {"OutputPinKind", 0x05, 1, 2, false},
    {"OutputExpander", 0x06, 1, 3, false}, {"OutputPin", 0x07, 4, 4, false},      {"Setting0B", 0x0B, 1, 5, true},
    {"OutputLevel", 0x0C, 1, 6, true},     {"Setting0D", 0x0D, 4, 7, false},      {"Setting11", 0x11, 2, 8, false},
    {"Setting13", 0x13, 1, 9, false},      {"Setting14", 0x14, 4, 10, false},     {"Setting18", 0x18, 1, 11, true},
    {"Setting19", 0x19, 1, 12, false},     {"Setting1A", 0x1A, 1, 13, false},     {"GpePad", 0x1B, 4, 14, false},
    {"Setting1F", 0x1F, 1, 15, true},      {"Setting20", 0x20, 1, 16, true},      {"Setting21", 0x21, 4, 17, false},
    {"GpeStatusPort", 0x25, 2, 18, false}, {"GpeStatusBit", 0x27, 1, 19, false},  {"Setting28", 0x28, 4, 20, false},
    {"Setting2C", 0x2C, 1, 21, true},
};  // token: offset from the controller's first token

// Built once a run: the Thunderbolt controllers' names are formatted strings.
std::vector<InfoField> BuildInfoFields() {
  // The list must stay in ascending offset order, because WriteInfoBlock stops at the first field
  // that does not fit the block. It starts at 0x20, as the flags word at 0x1C is written
  // separately with its bits.
  std::vector<InfoField> fields = {
      {"GpioTable", 0x20, 4, 0x27, false},        {"GpioTableCount", 0x24, 2, 0x28, false},
      {"GpioTable2", 0x26, 4, 0x29, false},       {"GpioTable2Count", 0x2A, 2, 0x2A, false},
      {"ExpanderTable1", 0x2C, 4, 0x1C, false},   {"ExpanderTable1Count", 0x30, 2, 0x1D, false},
      {"ExpanderTable2", 0x32, 4, 0x1E, false},   {"ExpanderTable2Count", 0x36, 2, 0x1F, false},
      {"Setting38", 0x38, 4, 0x2B, false},        {"Setting3C", 0x3C, 4, 0x2C, false},
  };
  // 13 is the ten middle fields plus the three tail fields; with 10 here and 22 for each
  // controller the list ends at 67 entries without reallocating.
  fields.reserve(fields.size() + 2 * std::size(kTbtFields) + 13);
  // Static because the fields keep views of these strings, which must live as long as the list
  // does.
  static std::string names[2][std::size(kTbtFields)];
  const auto add_tbt = [&](int index, uint8_t base, int first_token) {
    // The prefix has no terminating nul, so its size is passed along with it. Index 0 gives
    // "Tbt1." and index 1 gives "Tbt2.".
    const char prefix[] = {'T', 'b', 't', static_cast<char>('1' + index), '.'};
    for (size_t i = 0; i < std::size(kTbtFields); ++i) {
      names[index][i].assign(prefix, sizeof prefix).append(kTbtFields[i].name);
      // Offset and token are both shifted by the controller's base. GpeStatusPort, at 0x25 with
      // token 18, becomes offset 0x65 and token 0xCC for the first controller, and 0xBA and 0xE2
      // for the second.
      fields.push_back({names[index][i], static_cast<uint8_t>(base + kTbtFields[i].offset), kTbtFields[i].width,
                        first_token + kTbtFields[i].token, kTbtFields[i].boolean});
    }
  };
  // The first controller covers 0x40 to 0x6C and tokens 0xBA to 0xCF, so the middle fields follow
  // directly at 0x6D.
  add_tbt(0, 0x40, 0xBA);
  const InfoField middle[] = {
      {"Setting6D", 0x6D, 4, 0x26, false}, {"Setting71", 0x71, 4, 0x23, false}, {"Setting75", 0x75, 4, 0x24, false},
      {"Setting79", 0x79, 4, 0x25, false}, {"Setting7D", 0x7D, 4, 0x20, false}, {"Setting81", 0x81, 4, 0x21, false},
      {"Reserved85", 0x85, 4, -1, false},  {"Setting89", 0x89, 4, 0x22, false}, {"Reserved8D", 0x8D, 4, -1, false},
      {"Reserved91", 0x91, 4, -1, false},
  };
  fields.insert(fields.end(), std::begin(middle), std::end(middle));
  // The middle fields end at 0x94. The second controller covers 0x95 to 0xC1 and tokens 0xD0 to
  // 0xE5, and the tail carries on at 0xC2 with token 0xE6.
  add_tbt(1, 0x95, 0xD0);
  const InfoField tail[] = {{"SettingC2", 0xC2, 1, 0xE6, true}, {"SettingC3", 0xC3, 1, 0xE7, false},
                            {"SettingC4", 0xC4, 1, 0xE8, false}};
  fields.insert(fields.end(), std::begin(tail), std::end(tail));
  return fields;
}

const std::vector<InfoField> &InfoFields() {
  static const std::vector<InfoField> fields = BuildInfoFields();
  return fields;
}

// The index is the bit number in BoardFlags. The tokens are not in numeric order (bit 1 comes from
// 0x33, bit 2 from 0x2E), so sorting this array would mislabel the bits.
constexpr int kFlagTokens[] = {0x2D, 0x33, 0x2E, 0x2F, 0x32, 0x30, 0x31};

// Assembles the value byte by byte, because the block's fields are packed at odd offsets and
// cannot be read through a wider pointer. Bytes 34 12 with width 2 give 0x1234. The width may be
// at most 8.
uint64_t LittleEndian(const uint8_t *bytes, unsigned width) {
  uint64_t value = 0;
  for (unsigned i = 0; i < width; ++i) value |= uint64_t{bytes[i]} << (8 * i);
  return value;
}

// The first block named guid in a container, or null.
const CONFIG_BLOCK_HEADER *FindBlock(const CONFIG_BLOCK_TABLE_HEADER *table, const EFI_GUID &guid) {
  if (table == nullptr) return nullptr;
  const auto *bytes = reinterpret_cast<const uint8_t *>(table);
  // Blocks fill the container from its header on and the free bytes are at the end, so the search
  // stops at the size less the free part.
  const uint32_t used = table->Header.Size - table->FreeBytes;
  uint32_t offset = sizeof(CONFIG_BLOCK_TABLE_HEADER);
  for (uint16_t i = 0; i < table->BlockCount && offset + sizeof(CONFIG_BLOCK_HEADER) <= used; ++i) {
    const auto *block = reinterpret_cast<const CONFIG_BLOCK_HEADER *>(bytes + offset);
    // A block of size 0 would leave the walk on the same header, and one reaching past the used
    // part cannot be trusted to lead to the next. Either ends the search as not found.
    if (block->Size == 0 || offset + block->Size > used) return nullptr;
    if (sim::GuidEquals(block->Guid, guid)) return block;
    offset += block->Size;
  }
  return nullptr;
}

template <typename W>
void WriteInfoBlock(W &out, const CONFIG_BLOCK_HEADER *block, const char *source, bool in_use) {
  // Field offsets count from the start of the block, its header included, so they apply to this
  // pointer directly.
  const auto *bytes = reinterpret_cast<const uint8_t *>(block);
  out.BeginObject();
  out.Field("source", source)
      .Field("in_use", in_use)
      .Field("size", block->Size)
      .Field("revision", block->Revision)
      .Field("bytes", JsonBytes{block, block->Size});
  out.Key("fields").BeginArray();
  // The flags word takes bytes 0x1C to 0x1F, so a block shorter than 0x20 has none.
  if (block->Size >= 0x20) {
    const uint32_t flags = static_cast<uint32_t>(LittleEndian(bytes + 0x1C, 4));
    out.BeginObject();
    out.Field("name", "BoardFlags").Field("offset", "0x1C").Field("width", 4).Field("token", nullptr);
    out.Field("value", AsHex(flags));
    out.Key("bits").BeginArray();
    // Flags of 0x05 mark bits 0 and 2 as set, with tokens 0x2D and 0x2E. Bits beyond the table
    // show up in the value alone.
    for (unsigned bit = 0; bit < std::size(kFlagTokens); ++bit) {
      out.BeginObject();
      out.Field("bit", bit).Field("token", AsHex(kFlagTokens[bit])).Field("set", (flags >> bit & 1) != 0);
      out.EndObject();
    }
    out.EndArray();
    out.EndObject();
  }
  for (const InfoField &f : InfoFields()) {
    // Ending the loop is right only because the offsets ascend. A block of 0x26 bytes still shows
    // GpioTable and GpioTableCount, and stops at GpioTable2, which would need 0x2A.
    if (f.offset + f.width > block->Size) break;  // a shorter block of another module
    out.BeginObject();
    out.Field("name", f.name).Field("offset", AsHex(f.offset)).Field("width", f.width);
    out.Key("token");
    // Reserved fields get a null token, which RenderBoardSection tests before it prints a PCD.
    if (f.token < 0) {
      out.Null();
    } else {
      out.Hex(AsHex(static_cast<uint64_t>(f.token)));
    }
    out.Field("value", AsHex(LittleEndian(bytes + f.offset, f.width)));
    out.EndObject();
  }
  out.EndArray();
  out.EndObject();
}

// Finds the container the module itself installed; the same GUID from another installer is passed
// over. Null means the module published none, and the report then says it is not installed.
const CONFIG_BLOCK_TABLE_HEADER *ModuleBoardInfo(const sim::Board &board) {
  for (const auto &p : board.core().ppis()) {
    if (p.installer == sim::PeiCore::Caller::kModule && sim::GuidEquals(p.guid, gBoardInfoPpiGuid)) {
      return static_cast<const CONFIG_BLOCK_TABLE_HEADER *>(p.descriptor->Ppi);
    }
  }
  return nullptr;
}


// The runner's own decoding of a board GPIO table row, kept apart from the module's tables.
struct PadField {
  std::string_view name;  // a literal's: its data() ends in a nul
  // Selects the row's configuration word that shift and bits apply to.
  unsigned word;          // 0: Config0, 1: Config1
  unsigned shift;
  unsigned bits;
  // Codes missing from this list are still reported, by number.
  std::vector<std::pair<uint32_t, std::string_view>> codes;  // code 0 is always "unchanged"
};

// The Config0 fields adjoin and cover all 32 bits: 5, 2, 6, 2, 5, 4 and 8 from bit 0 up. Changing
// one width means moving the shifts after it. RenderBoardSection walks the same list, so a new
// field appears in the text too.
const std::vector<PadField> &PadFields() {
  static const std::vector<PadField> fields = {
      {"mode", 0, 0, 5, {{1, "GPIO"}, {3, "native 1"}, {5, "native 2"}, {7, "native 3"}}},
      {"ownership", 0, 5, 2, {{1, "ACPI"}, {3, "GPIO driver"}}},
      {"direction", 0, 7, 6, {{5, "output"}, {7, "none"}, {0x0B, "input"}, {0x1B, "input inverted"}}},
      {"output", 0, 13, 2, {{1, "low"}, {3, "high"}}},
      {"interrupt", 0, 15, 5, {{1, "none"}, {3, "NMI"}, {5, "SMI"}, {9, "SCI"}, {0x11, "IOxAPIC"}}},
      {"trigger", 0, 20, 4, {{1, "level"}, {3, "edge"}, {7, "both edges"}}},
      {"reset", 0, 24, 8, {{9, "power-good"}, {0x0B, "deep"}, {0x0D, "GPIO reset"}}},
      {"termination", 1, 0, 9, {{1, "none"}, {9, "20k pull-down"}}},
  };
  return fields;
}

// The field of a GPIO table row, under its name.
template <typename W>
void WritePadField(W &out, const PadField &f, uint32_t word) {
  // Config0 of 0x62E1 decodes as mode 1 (GPIO), ownership 3 (GPIO driver), direction 5 (output)
  // and output 3 (high); the fields above are 0 and read as unchanged.
  const uint32_t code = (word >> f.shift) & ((1u << f.bits) - 1);
  if (code == 0) {
    out.Field(f.name, "unchanged");
    return;
  }
  for (const auto &[c, name] : f.codes) {
    if (c == code) {
      out.Field(f.name, name);
      return;
    }
  }
  // An unknown code is still written under the field's name, since the text report looks up each
  // pad field in every entry.
  out.Field(f.name, "code " + HexValue(code));
}

// "GPP_A 7", or "" for a pad not of the die's groups; into text, which it returns.
std::string_view PchHPadName(uint32_t pad, char (&text)[48]) {
  const std::vector<sim::GpioGroupLayout> &layout = sim::GpioLayout(false);
  // The top byte must be 1, the next byte is the group's index in the layout, and the low 16 bits
  // are the pad number: 0x01000007 is pad 7 of the first group.
  const uint32_t group = (pad >> 16) & 0xFF;
  if ((pad >> 24) != 1 || group >= layout.size()) return {};
  const std::string_view name(layout[group].name);
  // Keeps 8 bytes back for the space and the number. A 16-bit number has at most five digits, so
  // even a cut name of 40 characters ends within the 48.
  const size_t n = std::min(name.size(), sizeof text - 8);
  std::memcpy(text, name.data(), n);
  char *p = text + n;
  *p++ = ' ';
  // Digits come out lowest first, so they are stored from the end of the buffer backwards. The
  // loop body runs before its test, so pad 0 prints as "0".
  char digits[8], *d = digits + sizeof digits;
  uint32_t number = pad & 0xFFFF;
  do {
    *--d = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  const size_t count = static_cast<size_t>(digits + sizeof digits - d);
  std::memcpy(p, d, count);
  // The view points into the caller's array and has no terminating nul, so it is good only while
  // that array lives and must be used with its length.
  return std::string_view(text, static_cast<size_t>(p + count - text));
}

// The module's own tables, by address: only these are decoded (a PCD's table lies in other
// firmware, which the simulator does not have).
struct KnownTable {
  const char *name;
  const BOARD_GPIO_ENTRY *rows;
};
constexpr KnownTable kKnownTables[] = {{"mBoardGpioTableStrap5", mBoardGpioTableStrap5},
                                       {"mBoardGpioTableStrap6", mBoardGpioTableStrap6},
                                       {"mBoardGpioTableStrap7", mBoardGpioTableStrap7}};

template <typename W>
void WriteGpioTable(W &out, const CONFIG_BLOCK_HEADER *block) {
  // The table's address at 0x20 and its row count at 0x24 end at byte 0x25; a block without both
  // gives null, which the text report skips.
  if (block == nullptr || block->Size < 0x26) {
    out.Null();
    return;
  }
  const auto *bytes = reinterpret_cast<const uint8_t *>(block);
  const uint32_t address = static_cast<uint32_t>(LittleEndian(bytes + 0x20, 4));
  const uint32_t count = static_cast<uint32_t>(LittleEndian(bytes + 0x24, 2));
  const KnownTable *known = nullptr;
  for (const KnownTable &k : kKnownTables) {
    // The address held in the block is translated before it is compared with the tables in this
    // process. The report prints the address as the block holds it.
    if (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(k.rows)) == HostEquivalent(address)) known = &k;
  }
  out.BeginObject();
  out.Field("address", AsHex32(address)).Field("rows", count);
  out.Key("name");
  if (known != nullptr) {
    out.String(known->name);
  } else {
    out.Null();
  }
  out.Key("entries").BeginArray();
  // An unrecognised table gives an empty list while "rows" still shows the block's count. A count
  // larger than the module's tables is cut at mBoardGpioTableRows, so no row past their end is
  // read.
  for (uint32_t i = 0; known != nullptr && i < count && i < mBoardGpioTableRows; ++i) {
    const BOARD_GPIO_ENTRY &row = known->rows[i];
    char pad_name[48];
    out.BeginObject();
    out.Field("row", i)
        .Field("pad", AsHex32(row.Pad))
        .Field("pad_name", PchHPadName(row.Pad, pad_name))
        .Field("config0", AsHex32(row.Config0))
        .Field("config1", AsHex32(row.Config1));
    for (const PadField &f : PadFields()) WritePadField(out, f, f.word == 0 ? row.Config0 : row.Config1);
    out.EndObject();
  }
  out.EndArray();
  out.EndObject();
}

// The strap pads as the board wires them: levels of the die's GPP_F 12, GPP_F 13, GPP_C 10.
template <typename W>
void WriteStraps(W &out, const sim::Board &board) {
  // The die decides which community and offset a group name stands for, so the layout is chosen
  // from the scenario's LPC device ID before any pad is looked up.
  const bool lp = sim::PchLpDie(board.scenario().pch.lpc_device_id);
  const std::vector<sim::GpioGroupLayout> &layout = sim::GpioLayout(lp);
  const std::vector<sim::GpioCommunity *> communities = board.FindAll<sim::GpioCommunity>();
  // The weights make the three levels one number: GPP_F 12 and GPP_C 10 high with GPP_F 13 low
  // give 1 + 4 = 5.
  const struct {
    std::string_view group;
    unsigned pad;
    unsigned weight;
    std::string_view name;
  } pads[] = {{"GPP_F", 12, 1, "GPP_F 12"}, {"GPP_F", 13, 2, "GPP_F 13"}, {"GPP_C", 10, 4, "GPP_C 10"}};
  // All pads start low, so one whose group or community is not found counts as 0.
  bool high[std::size(pads)] = {};
  unsigned value = 0;
  for (size_t i = 0; i < std::size(pads); ++i) {
    for (const sim::GpioGroupLayout &g : layout) {
      if (std::string_view(g.name) != pads[i].group) continue;
      for (const sim::GpioCommunity *c : communities) {
        if (c->port() == g.port) {
          // Pad registers lie 8 bytes apart from the group's base, so pad 12 is at pad_cfg + 0x60.
          // The level is the receive state bit of its first word.
          high[i] = (c->Peek(g.pad_cfg + 8 * pads[i].pad, 4) & sim::GpioCommunity::kPadCfgDw0RxState) != 0;
        }
      }
    }
    value += high[i] ? pads[i].weight : 0;
  }
  const uint8_t straps = board.scenario().board.straps;
  out.Key("straps").BeginObject();
  // The value is computed from the pad levels in either case; the source tells which scenario
  // setting governs them.
  out.Field("value", value).Field("source", straps == sim::kStrapsFromPads ? "pch.gpio.pads" : "board.straps");
  out.Key("pads").BeginArray();
  for (size_t i = 0; i < std::size(pads); ++i) {
    out.BeginObject();
    out.Field("pad", pads[i].name).Field("high", high[i]);
    out.EndObject();
  }
  out.EndArray();
  out.EndObject();
}

// One shape for both port snapshots, so that the text report can set "before" beside "after" key
// by key.
template <typename W>
void WritePorts(W &out, std::string_view key, const sim::GpioExpanderPorts &p) {
  out.Key(key).BeginObject();
  out.Field("output", AsHex32(p.output))
      .Field("config", AsHex32(p.config))
      .Field("polarity", AsHex32(p.polarity))
      .Field("input", AsHex32(p.input));
  out.EndObject();
}

// Looks at every address on every I2C controller's bus and keeps the devices that are GPIO
// expanders. The "before" values are the expander's initial ports and the "after" values its ports
// at the time of the report.
template <typename W>
void WriteExpanders(W &out, const sim::Board &board) {
  out.BeginArray();
  for (const sim::SerialIoI2cController *c : board.FindAll<sim::SerialIoI2cController>()) {
    for (uint8_t address : c->bus().addresses()) {
      const auto *e = dynamic_cast<const sim::GpioExpander *>(c->bus().Find(address));
      if (e == nullptr) continue;
      out.BeginObject();
      out.Field("controller", c->config().name)
          .Field("address", AsHex(address))
          .Field("name", c->bus().name(address));
      WritePorts(out, "before", e->initial());
      WritePorts(out, "after", e->ports());
      out.Key("pins").BeginArray();
      for (unsigned pin = 0; pin < sim::GpioExpander::kPins; ++pin) {
        // A set config bit makes the pin an input: config 0xFFFE leaves pin 0 as an output and
        // pins 1 to 15 as inputs.
        const auto direction = [&](const sim::GpioExpanderPorts &p) { return (p.config >> pin & 1) != 0 ? "input" : "output"; };
        out.BeginObject();
        out.Field("pin", pin)
            .Field("direction_before", direction(e->initial()))
            .Field("direction_after", direction(e->ports()))
            .Field("level_before", sim::GpioExpander::Level(e->initial(), pin) ? 1 : 0)
            .Field("level_after", sim::GpioExpander::Level(e->ports(), pin) ? 1 : 0);
        out.EndObject();
      }
      out.EndArray();
      out.EndObject();
    }
  }
  out.EndArray();
}

}  // namespace

// Written as it is produced: the GPIO table and the expanders' pins are most of the report's
// board values.
template <typename W>
void WriteBoardSectionTo(const sim::Board &board, const Json &, W &out) {
  out.Key("board").BeginObject();
  const sim::pi::EFI_HOB_GUID_TYPE *hob = board.board_hob();
  out.Key("hob").BeginObject();
  out.Field("present", hob != nullptr);
  if (hob != nullptr) {
    // The data starts right after the GUID HOB header, and HobLength counts that header too, so
    // its size is taken off.
    out.Field("data", JsonBytes{hob + 1, hob->Header.HobLength - sizeof *hob});
  } else {
    out.Field("data", "");
  }
  out.EndObject();

  const sim::BoardRoutines &routines = board.board_routines();
  // The address a board-info routine is expected to receive, as a 32-bit value; 0 stands for no
  // board HOB.
  const uint32_t hob_data = hob ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hob + 1)) : 0;
  const struct {
    const char *name;
    sim::BoardRoutines::Which which;
    uint32_t token;
    const sim::BoardRoutineConfig &config;
  } rows[] = {{"board-info", sim::BoardRoutines::Which::kBoardInfo, sim::BoardRoutines::kInfoRoutineToken,
               board.scenario().board.info_routine},
              {"gpio", sim::BoardRoutines::Which::kGpio, sim::BoardRoutines::kGpioRoutineToken,
               board.scenario().board.gpio_routine}};
  out.Key("routines").BeginArray();
  for (const auto &row : rows) {
    out.BeginObject();
    out.Field("name", row.name)
        .Field("token", AsHex(row.token))
        .Field("address", AsHex32(routines.Address(row.which)))
        .Field("status", AsHex32(row.config.status));
    out.Key("calls").BeginArray();
    for (const auto &c : routines.calls()) {
      // Both routines share one call log, so each row picks out its own calls.
      if (c.which != row.which) continue;
      out.BeginObject();
      out.Field("time_ns", c.time_ns);
      if (row.which == sim::BoardRoutines::Which::kBoardInfo) {
        // The test for 0 keeps a call with argument 0 from counting as a match when there is no
        // board HOB.
        out.Field("argument", AsHex32(c.argument)).Field("argument_is_board_hob_data", hob_data != 0 && c.argument == hob_data);
      }
      out.EndObject();
    }
    out.EndArray();
    out.EndObject();
  }
  out.EndArray();

  // The block the module's board lookup finds first is the one in use.
  const CONFIG_BLOCK_HEADER *foreign = FindBlock(board.board_config_ppi(), gBoardInfoConfigGuid);
  const CONFIG_BLOCK_TABLE_HEADER *own = ModuleBoardInfo(board);
  out.Key("info").BeginObject();
  out.Field("installed", own != nullptr);
  if (own != nullptr) {
    out.Key("container").BeginObject();
    out.Field("size", own->Header.Size).Field("block_count", own->BlockCount).Field("free_bytes", own->FreeBytes);
    out.EndObject();
  }
  out.Key("blocks").BeginArray();
  if (own != nullptr) {
    // The container can be installed without holding this block; the list then has no entry from
    // the module.
    if (const CONFIG_BLOCK_HEADER *block = FindBlock(own, gBoardInfoConfigGuid)) {
      WriteInfoBlock(out, block, "module", foreign == nullptr);
    }
  }
  if (foreign != nullptr) WriteInfoBlock(out, foreign, "board_config_ppi", true);
  out.EndArray();
  out.EndObject();

  WriteStraps(out, board);
  out.Key("gpio_table");
  // Follows the same precedence as the blocks above, so the table shown is the one from the block
  // in use. With neither block the argument is null and the section holds null.
  WriteGpioTable(out, foreign != nullptr ? foreign : own != nullptr ? FindBlock(own, gBoardInfoConfigGuid) : nullptr);
  out.Key("expanders");
  WriteExpanders(out, board);

  out.Key("config_ppi").BeginObject();
  out.Field("installed", board.board_config_ppi() != nullptr);
  out.Key("blocks").BeginArray();
  if (const CONFIG_BLOCK_TABLE_HEADER *table = board.board_config_ppi()) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(table);
    uint32_t offset = sizeof(CONFIG_BLOCK_TABLE_HEADER);
    for (uint16_t i = 0; i < table->BlockCount && offset + sizeof(CONFIG_BLOCK_HEADER) <= table->Header.Size; ++i) {
      const auto *block = reinterpret_cast<const CONFIG_BLOCK_HEADER *>(bytes + offset);
      out.BeginObject();
      out.Field("guid", AsGuid(block->Guid))
          .Field("name", GuidName(block->Guid, &board.scenario()))
          .Field("size", block->Size)
          .Field("revision", block->Revision);
      out.EndObject();
      // A block of size 0 is listed once and then ends the walk, because the offset could not move
      // on to another header.
      if (block->Size == 0) break;
      offset += block->Size;
    }
  }
  out.EndArray();
  out.EndObject();
  out.EndObject();
}

// The section is a template over the writer; the generic lambda instantiates it for the concrete
// type that WithConcreteWriter hands over.
void WriteBoardSection(const sim::Board &board, const Json &report, JsonOut &out) {
  WithConcreteWriter(out, [&](auto &writer) { WriteBoardSectionTo(board, report, writer); });
}

// Works from the finished JSON alone, not from the board, so its keys and value types must match
// what WriteBoardSectionTo writes. A key renamed there has to be renamed here too.
void RenderBoardSection(const Json &report, const TextOptions &options, std::string &out) {
  const Json &b = report["board"];
  AppendLine(out, std::string("  board HOB: ") + (b["hob"]["present"].get<bool>() ? "present, data " +
                                                        b["hob"]["data"].get<std::string>() : "absent"));
  for (const Json &r : b["routines"]) {
    std::string line = "  " + r["name"].get<std::string>() + " routine (PCD " + r["token"].get<std::string>() +
                       ") at " + r["address"].get<std::string>();
    // The comparison is with AsHex32's text for 0, eight digits included. The line is replaced,
    // not extended, and the call count is still added after it.
    if (r["address"].get<std::string>() == "0x00000000") line = "  " + r["name"].get<std::string>() +
                                                                 " routine: none (PCD " + r["token"].get<std::string>() + " is 0)";
    line += ", called " + std::to_string(r["calls"].size()) + " time" + (r["calls"].size() == 1 ? "" : "s");
    // The status comes from the scenario's configuration, so it is shown only when a call actually
    // returned it.
    if (!r["calls"].empty()) line += ", returns " + r["status"].get<std::string>();
    AppendLine(out, line);
  }
  const Json &info = b["info"];
  // The container's figures are written only when the PPI is installed, so they must not be looked
  // up before this test.
  if (!info["installed"].get<bool>()) {
    AppendLine(out, "  board-information PPI: not installed");
  } else {
    AppendLine(out, "  board-information PPI: container " + std::to_string(info["container"]["size"].get<unsigned>()) +
                        " bytes, " + std::to_string(info["container"]["block_count"].get<unsigned>()) + " block, " +
                        std::to_string(info["container"]["free_bytes"].get<unsigned>()) + " bytes free");
  }
  for (const Json &block : info["blocks"]) {
    AppendLine(out, "  board-information block from " +
                        std::string(block["source"] == "module" ? "the module" : "another module's board configuration") +
                        (block["in_use"].get<bool>() ? " (in use)" : " (not in use: another module's block wins)") + ", " +
                        std::to_string(block["size"].get<unsigned>()) + " bytes");
    for (const Json &f : block["fields"]) {
      const std::string value = f["value"].get<std::string>();
      // Compares the formatted text, so it depends on AsHex writing zero as "0x0". It also drops
      // the BoardFlags line when no flag is set.
      if (!options.verbose && value == "0x0") continue;  // summaries: the fields that are set
      std::string line = "    " + f["offset"].get<std::string>() + " " + f["name"].get<std::string>() + " = " + value;
      if (!f["token"].is_null()) line += " (PCD " + f["token"].get<std::string>() + ")";
      // BoardFlags has a null token of its own; its set bits are listed here instead, each with
      // the PCD it comes from.
      if (f.contains("bits")) {
        std::string bits;
        for (const Json &bit : f["bits"]) {
          if (bit["set"].get<bool>()) bits += " bit " + std::to_string(bit["bit"].get<unsigned>()) + " (PCD " +
                                              bit["token"].get<std::string>() + ")";
        }
        if (!bits.empty()) line += ":" + bits;
      }
      AppendLine(out, line);
    }
    if (!options.verbose) AppendLine(out, "    (fields that are 0 not shown; --verbose shows all)");
  }
  const Json &straps = b["straps"];
  std::string levels;
  for (const Json &p : straps["pads"]) levels += (levels.empty() ? "" : ", ") + p["pad"].get<std::string>() + (p["high"].get<bool>() ? " high" : " low");
  AppendLine(out, "  straps: " + levels + ": S = " + std::to_string(straps["value"].get<unsigned>()) + " (from " +
                      straps["source"].get<std::string>() + ")");
  const Json &table = b["gpio_table"];
  if (!table.is_null()) {
    // A null name means the address matched none of the module's tables. The entries are then
    // empty and the hint about --verbose is left out.
    AppendLine(out, "  GPIO table in the block: " + (table["name"].is_null() ? std::string("not the module's") : table["name"].get<std::string>()) +
                        " at " + table["address"].get<std::string>() + ", " + std::to_string(table["rows"].get<unsigned>()) + " rows" +
                        (options.verbose || table["entries"].empty() ? "" : " (--verbose lists them decoded)"));
    if (options.verbose) {
      for (const Json &e : table["entries"]) {
        // With a name of up to 9 characters the row's head takes 41 characters and the nul. A
        // longer name has the end of the head cut off by snprintf instead of overrunning the
        // array.
        char head[48];
        std::snprintf(head, sizeof head, "    %3u %-9s %s %s  ", e["row"].get<unsigned>(), e["pad_name"].get<std::string>().c_str(),
                      e["config0"].get<std::string>().c_str(), e["config1"].get<std::string>().c_str());
        std::string line = head;
        // data() is used as a C string key, which works because the names in PadFields are
        // literals ending in a nul.
        for (const PadField &f : PadFields()) line += std::string(f.name) + " " + e[f.name.data()].get<std::string>() + ", ";
        // Drops the comma and space left after the last field.
        AppendLine(out, line.substr(0, line.size() - 2));
      }
    }
  }
  for (const Json &e : b["expanders"]) {
    AppendLine(out, "  expander " + e["name"].get<std::string>() + " at " + e["address"].get<std::string>() + " on " +
                        e["controller"].get<std::string>() + ": output " + e["before"]["output"].get<std::string>() + " -> " +
                        e["after"]["output"].get<std::string>() + ", config " + e["before"]["config"].get<std::string>() +
                        " -> " + e["after"]["config"].get<std::string>());
    for (const Json &p : e["pins"]) {
      // A pin counts as changed when its direction or its level differs, so an input whose level
      // moved is listed in the summary too.
      const bool changed = p["direction_before"] != p["direction_after"] || p["level_before"] != p["level_after"];
      if (!options.verbose && !changed) continue;
      AppendLine(out, "    pin " + std::to_string(p["pin"].get<unsigned>()) + ": " + p["direction_before"].get<std::string>() + " " +
                          std::to_string(p["level_before"].get<unsigned>()) + " -> " + p["direction_after"].get<std::string>() +
                          " " + std::to_string(p["level_after"].get<unsigned>()));
    }
  }
  if (b["config_ppi"]["installed"].get<bool>()) {
    AppendLine(out, "  board configuration PPI of another module: " + std::to_string(b["config_ppi"]["blocks"].size()) +
                        " blocks");
  }
}

}  // namespace peisim

// The loader's checks: dependency expressions, FFS files and PE32 images, each against the
// faults a PEI core must refuse, built here byte by byte.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>

#include "sim/loader/shipped_module.h"

namespace sim::loader {
namespace {

// Builds small inputs in memory, runs them through the loader and compares the result or the text
// of the LoadError. Expr, FfsFileOf and TinyPe are the builders, and they nest: an expression and
// a PE image become section bodies of an FFS file in the ShippedModule test. The refusal tests run
// a table of faulty inputs and look for a fragment of the message, so a refusal for another reason
// fails too. kA plays the installed GUID; kB plays the missing one and also names the files
// FfsFileOf builds. The last test instead writes guest code at a fixed address and runs it on the
// emulator, sharing one processor pointer with its host functions.
const Guid kA = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
const Guid kB = {0xAAAAAAAA, 0xBBBB, 0xCCCC, {8, 7, 6, 5, 4, 3, 2, 1}};

// Appends the GUID field by field in host byte order, 4 + 2 + 2 + 8 = 16 bytes. The old size is
// taken before the resize, so the writes start at the first new byte.
void PutGuid(std::vector<uint8_t> &out, const Guid &g) {
  const size_t at = out.size();
  out.resize(at + 16);
  std::memcpy(&out[at], &g.data1, 4);
  std::memcpy(&out[at + 4], &g.data2, 2);
  std::memcpy(&out[at + 6], &g.data3, 2);
  std::memcpy(&out[at + 8], g.data4, 8);
}

// Each pair gives one opcode byte, followed by 16 GUID bytes when the pointer is not null. A push
// is therefore 17 bytes, and the END after a single push sits at byte 17. Nothing is checked here,
// which lets the refusal test build malformed expressions too.
std::vector<uint8_t> Expr(std::initializer_list<std::pair<uint8_t, const Guid *>> ops) {
  std::vector<uint8_t> e;
  for (const auto &[op, guid] : ops) {
    e.push_back(op);
    if (guid != nullptr) PutGuid(e, *guid);
  }
  return e;
}

TEST(Depex, EvaluatesAgainstTheInstalledPpis) {
  using namespace depex_op;
  struct Case {
    const char *name;
    std::vector<uint8_t> expression;
    bool satisfied;
    std::vector<bool> met;  // per GUID named
  };
  // Only kA is installed.
  const Case cases[] = {
      {"push installed", Expr({{kPush, &kA}, {kEnd, nullptr}}), true, {true}},
      {"push missing", Expr({{kPush, &kB}, {kEnd, nullptr}}), false, {false}},
      {"and with a missing one", Expr({{kPush, &kA}, {kPush, &kB}, {kAnd, nullptr}, {kEnd, nullptr}}), false, {true, false}},
      {"or with a missing one", Expr({{kPush, &kA}, {kPush, &kB}, {kOr, nullptr}, {kEnd, nullptr}}), true, {true, false}},
      {"not of a missing one", Expr({{kPush, &kB}, {kNot, nullptr}, {kEnd, nullptr}}), true, {false}},
      {"true", Expr({{kTrue, nullptr}, {kEnd, nullptr}}), true, {}},
      {"false", Expr({{kFalse, nullptr}, {kEnd, nullptr}}), false, {}},
      {"schedule on request", Expr({{kSor, nullptr}, {kPush, &kA}, {kEnd, nullptr}}), true, {true}},
      {"after another file", Expr({{kAfter, &kB}, {kEnd, nullptr}}), true, {true}},
  };
  for (const Case &c : cases) {
    // The predicate stands for the PPI database and knows only kA. The AFTER case names kB, which
    // is missing here, yet it expects a satisfied expression and a met term: that opcode's term
    // does not depend on the predicate's answer.
    const DepexResult r = EvaluateDepex(c.expression, [](const Guid &g) { return g == kA; });
    EXPECT_EQ(r.satisfied, c.satisfied) << c.name;
    // An assertion rather than an expectation, because the loop below indexes terms by the
    // expected count and would run past a shorter list.
    ASSERT_EQ(r.terms.size(), c.met.size()) << c.name;
    for (size_t i = 0; i < c.met.size(); ++i) EXPECT_EQ(r.terms[i].met, c.met[i]) << c.name << " term " << i;
  }
}

TEST(Depex, RefusesMalformedExpressionsNamingTheByte) {
  using namespace depex_op;
  struct Case {
    const char *name;
    std::vector<uint8_t> expression;
    const char *error;
  };
  std::vector<uint8_t> cut = Expr({{kPush, &kA}});
  // Leaves the push opcode and 9 of its 16 GUID bytes. The error expected for it names byte 0,
  // where the opcode stands, not the byte where the data ran out.
  cut.resize(10);
  const Case cases[] = {
      {"no END", Expr({{kPush, &kA}}), "no END at byte 17"},
      {"GUID cut short", cut, "a GUID cut short at byte 0"},
      {"underflow", Expr({{kPush, &kA}, {kAnd, nullptr}, {kEnd, nullptr}}), "AND with too few values on the stack at byte 17"},
      {"two values at END", Expr({{kTrue, nullptr}, {kTrue, nullptr}, {kEnd, nullptr}}), "END with 2 values"},
      {"unknown opcode", std::vector<uint8_t>{0x42, kEnd}, "unknown opcode 0x42 at byte 0"},
      {"SOR not first", Expr({{kTrue, nullptr}, {kSor, nullptr}, {kEnd, nullptr}}), "SOR other than first at byte 1"},
      {"bytes after END", Expr({{kTrue, nullptr}, {kEnd, nullptr}, {kTrue, nullptr}}), "bytes after END at byte 2"},
      {"empty", {}, "no END at byte 0"},
  };
  for (const Case &c : cases) {
    try {
      // Every GUID counts as installed and the result is dropped, so only a malformed expression
      // can make a case pass.
      EvaluateDepex(c.expression, [](const Guid &) { return true; });
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const LoadError &e) {
      // A substring match, so the message may carry more text around the fault and its byte
      // offset.
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

// A PEIM file: header (checksums filled in), then the sections given, 4-byte aligned.
std::vector<uint8_t> FfsFileOf(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>> &sections,
                               uint8_t attributes = 0x40) {
  // The 24 header bytes start as zero and are filled in last, since the size and both checksums
  // depend on the finished sections.
  std::vector<uint8_t> f(24, 0);
  for (const auto &[type, body] : sections) {
    while (f.size() % 4 != 0) f.push_back(0);
    // A section's size counts its own 4-byte header but not the padding in front of it: a 2-byte
    // body gives 6. It is stored in 24 bits, low byte first, ahead of the type byte.
    const uint32_t size = static_cast<uint32_t>(body.size() + 4);
    f.push_back(size & 0xFF);
    f.push_back((size >> 8) & 0xFF);
    f.push_back((size >> 16) & 0xFF);
    f.push_back(type);
    f.insert(f.end(), body.begin(), body.end());
  }
  std::vector<uint8_t> name;
  PutGuid(name, kB);
  std::memcpy(f.data(), name.data(), 16);
  f[18] = kFileTypePeim;
  f[19] = attributes;
  // The file size covers header, sections and the padding between them, again as 24 bits with the
  // low byte first. No padding follows the last section.
  f[20] = f.size() & 0xFF;
  f[21] = (f.size() >> 8) & 0xFF;
  f[22] = (f.size() >> 16) & 0xFF;
  uint8_t sum = 0;
  // Bytes 17 (data checksum) and 23 (state) stay out of the header sum, so tests can change either
  // one without breaking the header checksum.
  for (size_t i = 0; i < 24; ++i) sum = static_cast<uint8_t>(sum + ((i == 17 || i == 23) ? 0 : f[i]));
  // Storing the negated sum makes the covered bytes add up to 0 modulo 256: a sum of 0x30 is
  // stored as 0xD0.
  f[16] = static_cast<uint8_t>(-sum);
  uint8_t data = 0;
  for (size_t i = 24; i < f.size(); ++i) data = static_cast<uint8_t>(data + f[i]);
  // Attribute bit 0x40 selects a real checksum over everything after the header; without it the
  // byte holds the fixed value 0xAA.
  f[17] = (attributes & 0x40) != 0 ? static_cast<uint8_t>(-data) : 0xAA;
  f[23] = 0xF8;  // construction, header valid, data valid (erased bits read 1): data valid is the highest
  return f;
}

TEST(FfsFile, AcceptsAWellFormedPeimAndFindsItsSections) {
  // The first section takes bytes 24 to 29 (4 + 2). Two padding bytes bring the next header to 32,
  // so its body starts at 36 and the file ends after 43 bytes.
  const std::vector<uint8_t> f = FfsFileOf({{section_type::kPeiDepex, {depex_op::kTrue, depex_op::kEnd}},
                                            {section_type::kPe32, std::vector<uint8_t>(7, 0x90)}});
  const FfsFile file = ParseFfsFile(f, 0, static_cast<uint32_t>(f.size()), true);
  EXPECT_EQ(file.name, kB);
  ASSERT_EQ(file.sections.size(), 2u);
  EXPECT_EQ(file.sections[0].type, section_type::kPeiDepex);
  EXPECT_EQ(file.sections[0].body_size, 2u);
  EXPECT_EQ(file.sections[1].type, section_type::kPe32);
  EXPECT_EQ(file.sections[1].body_offset, 36u);  // after the 4-byte alignment
  EXPECT_EQ(file.sections[1].body_size, 7u);
}

TEST(FfsFile, RefusesDamagedFilesNamingTheFault) {
  // 36 bytes in all: the header, a section header at 24 and 8 body bytes from 28, so byte 30 in
  // the cases below is section data.
  const std::vector<uint8_t> good = FfsFileOf({{section_type::kPe32, std::vector<uint8_t>(8, 0x90)}});
  struct Case {
    const char *name;
    std::function<void(std::vector<uint8_t> &)> damage;
    const char *error;
  };
  // The state cases need no checksum repair, as byte 23 is outside the header sum. The size case
  // does break the header checksum, yet it expects the size message, so the size has to be checked
  // before the checksum.
  const Case cases[] = {
      {"header byte changed", [](std::vector<uint8_t> &f) { f[0] ^= 1; }, "header checksum wrong"},
      {"data byte changed", [](std::vector<uint8_t> &f) { f[30] ^= 1; }, "data checksum wrong"},
      {"deleted", [](std::vector<uint8_t> &f) { f[23] = 0xE8; }, "(deleted)"},
      {"header only valid", [](std::vector<uint8_t> &f) { f[23] = 0xFC; }, "(data not yet valid)"},
      {"erased", [](std::vector<uint8_t> &f) { f[23] = 0xFF; }, "(not a valid state)"},
      {"size past the end", [](std::vector<uint8_t> &f) { f[20] = 0xF0; }, "does not fit"},
      {"section past the file",
       [](std::vector<uint8_t> &f) {
         // Runs before byte 24 is overwritten, because it needs the old size. That size is 12, so
         // the section grows by 0x40 - 0x0C = 0x34, and the checksum drops by the same amount.
         f[17] = static_cast<uint8_t>(f[17] - (0x40 - f[24]));  // the data checksum still holds
         f[24] = 0x40;
       },
       "section size 0x40 does not fit"},
      {"cut short", [](std::vector<uint8_t> &f) { f.resize(12); }, "header past the end"},
  };
  for (const Case &c : cases) {
    // A fresh copy for each case keeps the damages from adding up.
    std::vector<uint8_t> f = good;
    c.damage(f);
    try {
      ParseFfsFile(f, 0, static_cast<uint32_t>(f.size()), true);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const LoadError &e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.name << ": " << e.what();
    }
  }
  // Without the checksum attribute the data checksum must be 0xAA.
  std::vector<uint8_t> plain = FfsFileOf({{section_type::kPe32, std::vector<uint8_t>(8, 0x90)}}, 0);
  EXPECT_NO_THROW(ParseFfsFile(plain, 0, static_cast<uint32_t>(plain.size()), true));
  // Byte 17 is not part of the header sum, so only the data check can refuse this file.
  plain[17] = 0xAB;
  EXPECT_THROW(ParseFfsFile(plain, 0, static_cast<uint32_t>(plain.size()), true), LoadError);
  // Flash that erases to zeros keeps the state bits as they are.
  plain[17] = 0xAA;
  // 0x07 is 0xF8 with every bit inverted: the same state as written on flash that erases to zeros,
  // which the false argument announces.
  plain[23] = 0x07;
  EXPECT_NO_THROW(ParseFfsFile(plain, 0, static_cast<uint32_t>(plain.size()), false));
}

// A minimal PE32 for IA-32: one section at RVA 0x1000 holding two absolute addresses, and a
// relocation block for them.
std::vector<uint8_t> TinyPe(uint32_t preferred_base) {
  // File layout: headers up to 0x200, raw data of .text at 0x200 and of .reloc at 0x300, each
  // 0x100 bytes long.
  std::vector<uint8_t> f(0x400, 0);
  f[0] = 'M', f[1] = 'Z';
  const uint32_t pe = 0x40;
  std::memcpy(&f[0x3C], &pe, 4);
  std::memcpy(&f[pe], "PE\0\0", 4);
  auto put16 = [&](uint32_t at, uint16_t v) { std::memcpy(&f[at], &v, 2); };
  auto put32 = [&](uint32_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); };
  // This puts the COFF header at 0x44 and the optional header at 0x58. The refusal test damages
  // bytes at these absolute offsets, so moving a header means changing its cases.
  const uint32_t coff = pe + 4, opt = coff + 20;
  put16(coff, 0x014C);
  put16(coff + 2, 2);       // sections
  put16(coff + 16, 0xE0);   // optional header size
  put16(opt, 0x010B);
  put32(opt + 16, 0x1000);  // entry point
  put32(opt + 28, preferred_base);
  put32(opt + 32, 0x1000);
  put32(opt + 56, 0x3000);  // image size
  put32(opt + 60, 0x200);   // headers
  put16(opt + 68, 11);
  // Sixteen directories of 8 bytes after the 96 fixed bytes make up the 0xE0 given as the optional
  // header size.
  put32(opt + 92, 16);
  // Directory 5 holds the base relocations: 12 bytes at RVA 0x2000, matching the .reloc section
  // below.
  put32(opt + 96 + 8 * 5, 0x2000);
  put32(opt + 100 + 8 * 5, 12);
  const uint32_t table = opt + 0xE0;
  std::memcpy(&f[table], ".text", 5);
  // The size in memory (0x10) is smaller than the raw size (0x100), so loading copies only the
  // first 16 bytes, which include both addresses.
  put32(table + 8, 0x10);
  put32(table + 12, 0x1000);
  put32(table + 16, 0x100);
  put32(table + 20, 0x200);
  put32(table + 36, 0x60000020);
  std::memcpy(&f[table + 40], ".reloc", 6);
  put32(table + 48, 12);
  put32(table + 52, 0x2000);
  put32(table + 56, 0x100);
  put32(table + 60, 0x300);
  put32(table + 76, 0x42000040);
  put32(0x200, preferred_base + 0x1008);  // two addresses of the image
  put32(0x204, preferred_base + 0x100C);
  put32(0x300, 0x1000);  // relocation block: page 0x1000, 12 bytes, two HIGHLOW entries
  put32(0x304, 12);
  // The top four bits are the type (3, HIGHLOW) and the low twelve the offset in the page, so the
  // two entries patch RVA 0x1000 and 0x1004.
  put16(0x308, 0x3000);
  put16(0x30A, 0x3004);
  return f;
}

TEST(Pe32, LoadsAtAnotherBaseAndRelocates) {
  const std::vector<uint8_t> file = TinyPe(0x00800000);
  const PeImage image = ParsePe32(file);
  std::vector<uint8_t> memory(image.image_size);
  // The buffer lies wherever the vector put it; only the stored addresses are computed for
  // 0x40000000. The difference is 0x3F800000, which turns 0x00801008 into 0x40001008.
  EXPECT_EQ(LoadPe32(image, file, memory.data(), 0x40000000), 2u);
  uint32_t first, second;
  std::memcpy(&first, &memory[0x1000], 4);
  std::memcpy(&second, &memory[0x1004], 4);
  EXPECT_EQ(first, 0x40001008u);
  EXPECT_EQ(second, 0x4000100Cu);
}

TEST(Pe32, RefusesImagesNamingTheField) {
  struct Case {
    const char *name;
    std::function<void(std::vector<uint8_t> &)> damage;
    const char *error;
  };
  // The entry point case sets the third byte of the field, turning 0x1000 into 0x401000, beyond
  // the 0x3000-byte image. The last case turns the first relocation entry into 0xA000, type 10.
  const Case cases[] = {
      {"no MZ", [](std::vector<uint8_t> &f) { f[0] = 'X'; }, "no MZ signature"},
      {"no PE signature", [](std::vector<uint8_t> &f) { f[0x40] = 'X'; }, "no PE signature at offset 0x40"},
      {"another machine", [](std::vector<uint8_t> &f) { f[0x44] = 0x64, f[0x45] = 0x86; }, "machine type 0x8664"},
      {"PE32+", [](std::vector<uint8_t> &f) { f[0x58] = 0x0B, f[0x59] = 0x02; }, "is not PE32 (0x10B)"},
      {"entry outside", [](std::vector<uint8_t> &f) { f[0x58 + 18] = 0x40; }, "entry point"},
      {"a relocation type", [](std::vector<uint8_t> &f) { f[0x309] = 0xA0; }, "relocation type 10"},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> f = TinyPe(0x00800000);
    c.damage(f);
    try {
      const PeImage image = ParsePe32(f);
      std::vector<uint8_t> memory(image.image_size);
      // Parsing does not look at relocation entries, so the last case is refused only here. Both
      // calls therefore sit inside the try.
      LoadPe32(image, f, memory.data(), 0x40000000);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const LoadError &e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

TEST(ShippedModule, TakesThePeAndDepexOutOfAnFfsFile) {
  const std::vector<uint8_t> pe = TinyPe(0x00800000);
  const std::vector<uint8_t> depex = Expr({{depex_op::kPush, &kA}, {depex_op::kEnd, nullptr}});
  // The expression is 18 bytes, so its section ends at 46 and the image's section starts at 48.
  // Comparing the extracted bodies with the originals shows that neither headers nor padding slip
  // in.
  const ShippedModule m = ParseShippedModule(FfsFileOf({{section_type::kPeiDepex, depex}, {section_type::kPe32, pe}}), "x.ffs");
  EXPECT_EQ(m.container, "ffs");
  EXPECT_EQ(m.file.name, kB);
  EXPECT_EQ(m.depex, depex);
  EXPECT_EQ(m.pe32, pe);
  // A malformed expression is refused when the file is read, not at dispatch.
  EXPECT_THROW(ParseShippedModule(FfsFileOf({{section_type::kPeiDepex, {0x42}}, {section_type::kPe32, pe}}), "y.ffs"), LoadError);
  // A well-formed file whose only section is a raw one has no image to load, so it is refused as
  // well.
  EXPECT_THROW(ParseShippedModule(FfsFileOf({{section_type::kRaw, {1, 2}}}), "z.ffs"), LoadError);
}

// Calls from guest code into host functions: served inside the engine (a page of host code
// traps once it has been called), and a host function that runs guest code again nests only
// when it is listed as one that may.
namespace host_calls {
constexpr uint32_t kCodeBase = 0x42000000;
constexpr uint32_t kInner = kCodeBase + 0x100;  // returns its argument + 100
// RunsGuest receives nothing but its guest argument, so it finds the processor here. It must be
// set before any guest call that reaches RunsGuest.
emu::Ia32Processor *processor = nullptr;
uint64_t PlusOne(uint32_t v) { return v + 1; }
uint64_t RunsGuest(uint32_t v) { return processor->Call(kInner, {v}) + 1; }
}  // namespace host_calls

TEST(ShippedModule, GuestCallsOfHostFunctionsReturnTheirResultsAndNestOnlyWhenListed) {
  using namespace host_calls;
  if (!emu::Available()) GTEST_SKIP() << "built without the IA-32 emulator";
  // The kernel must not replace an existing mapping, and the address check below catches any other
  // placement. The page is not executable for the host, since only the emulator runs this code.
  void *page = mmap(reinterpret_cast<void *>(uintptr_t{kCodeBase}), 0x1000, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  ASSERT_EQ(page, reinterpret_cast<void *>(uintptr_t{kCodeBase}));
  auto *code = static_cast<uint8_t *>(page);
  // Outer (one per host function): push the argument, call the function, pop, return.
  const auto outer = [&](uint32_t at, uint64_t (*function)(uint32_t)) {
    // Guest code holds 32-bit addresses, so the host function must lie below 4 GiB for this cast
    // to keep its address.
    const auto target = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(function));
    const uint8_t bytes[] = {0xFF, 0x74, 0x24, 0x04, 0xB8, 0, 0, 0, 0, 0xFF, 0xD0, 0x83, 0xC4, 0x04, 0xC3};
    std::memcpy(code + at, bytes, sizeof bytes);
    // Fills the four zero bytes at index 5 with the function's address.
    std::memcpy(code + at + 5, &target, 4);
    return kCodeBase + at;
  };
  const uint32_t plus_one = outer(0x00, PlusOne), runs_guest = outer(0x40, RunsGuest);
  const uint8_t inner[] = {0x8B, 0x44, 0x24, 0x04, 0x83, 0xC0, 0x64, 0x31, 0xD2, 0xC3};  // EAX = arg + 100, EDX = 0
  std::memcpy(code + 0x100, inner, sizeof inner);
  // Each round gets its own machine and processor, so recorded faults and the first-call state of
  // a host page do not carry over.
  for (const bool listed : {true, false}) {
    Machine machine;
    emu::ProcessorConfig config;
    config.image_base = kCodeBase;
    config.image_size = 0x1000;
    config.code = {{kCodeBase, 0x200}};
    if (listed) config.reentrant = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&RunsGuest))};
    emu::Ia32Processor cpu(machine, config);
    processor = &cpu;
    const char *name = listed ? "listed" : "not listed";
    EXPECT_EQ(cpu.Call(plus_one, {41}), 42u) << name;
    EXPECT_EQ(cpu.Call(plus_one, {1}), 2u) << name << ": served inside the engine";
    // The first call into a page ends the emulation (and nests well): a second one is the
    // engine's, where only a listed function may run guest code.
    const uint64_t first = cpu.Call(runs_guest, {7});
    // Whether RunsGuest shares a host page with PlusOne depends on the link. If it does, this is
    // not the page's first call, so the unlisted result is left unchecked here.
    if (listed) {
      EXPECT_EQ(first, 7u + 100 + 1);
    }
    // Listed, the inner guest code adds 100 and RunsGuest adds 1, giving 108. Unlisted, the call
    // returns 0x80000007 and the machine records a fault.
    EXPECT_EQ(cpu.Call(runs_guest, {7}), listed ? 7u + 100 + 1 : 0x80000007u) << name;
    EXPECT_EQ(machine.faults().empty(), listed) << name;
    // The processor is destroyed at the end of this round, so the pointer must not outlive it.
    processor = nullptr;
  }
  munmap(page, 0x1000);
}

}  // namespace
}  // namespace sim::loader

/*
 * Builds small PE32 images in memory, packs them into PEIM files and volumes, and reads the
 * resulting bytes back with local little-endian readers and a section walk as well as with
 * CheckFfsFile. MinimalPe feeds Peim, whose result goes to BuildPeimFile and from there to
 * BuildVolume. Several refusal tests start from input that is accepted, change one thing, and look
 * for the input's name and the fault in the message. The last test runs the built command through
 * a shell instead of calling the library. The shared fixtures are constants or built afresh, so
 * the tests do not depend on their order.
 */
#include "pack.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fwpack {
namespace {

// The top byte is widened to unsigned before the shift, because a byte of 0x80 or more shifted by
// 24 would reach the sign bit of int. The caller must keep at + 4 within the buffer; nothing here
// checks it.
uint32_t Get32(const Bytes &b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; }
uint32_t Get24(const Bytes &b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16; }
// Stores the low 16 bits of v and drops the rest; Put32 relies on that when it passes the whole
// value for its lower half.
void Put16(Bytes &b, size_t at, uint32_t v) { b[at] = uint8_t(v); b[at + 1] = uint8_t(v >> 8); }
void Put32(Bytes &b, size_t at, uint32_t v) { Put16(b, at, v); Put16(b, at + 2, v >> 16); }
// Sums the half-open range [from, to) modulo 256. A range that includes its own checksum byte must
// give 0.
uint8_t Sum8(const Bytes &b, size_t from, size_t to) {
  uint8_t s = 0;
  for (size_t i = from; i < to; ++i) s = uint8_t(s + b[i]);
  return s;
}

// Where the fields a test changes sit in MinimalPe's image.
constexpr size_t kPe = 0x40, kOpt = kPe + 24, kSectionTable = kOpt + 0xE0;

// The absolute address MinimalPe's one fixup holds at base 0.
constexpr uint32_t kFixedUpAddress = 0x100;

// A PE32 image with one section holding a 32-bit absolute address (kFixedUpAddress) and a base
// relocation block with its HIGHLOW fixup and a padding entry, laid out as binutils lays out
// the module's: section alignment = file alignment = alignment.
Bytes MinimalPe(uint32_t alignment) {
  // Rounds the end of the one-entry section table up to the alignment. The table ends at 0x138 +
  // 40 = 0x160, so headers is 0x160 for 16, 0x180 for 128 and 0x1000 for 4096.
  uint32_t headers = (kSectionTable + 40 + alignment - 1) / alignment * alignment;
  uint32_t raw = (16 + alignment - 1) / alignment * alignment;
  Bytes pe(headers + raw, 0);
  pe[0] = 'M';
  pe[1] = 'Z';
  // The field at 0x3C leads from the MZ header to the PE signature; without it a reader cannot
  // find the rest.
  Put32(pe, 0x3C, kPe);
  Put32(pe, kPe, 0x00004550);
  Put16(pe, kPe + 4, 0x014C);
  Put16(pe, kPe + 6, 1);
  Put16(pe, kPe + 20, 0xE0);
  // Bit 0, relocations stripped, is clear here; the refusal test sets it by writing 0x010F.
  Put16(pe, kPe + 22, 0x010E);
  Put16(pe, kOpt, 0x010B);
  Put32(pe, kOpt + 16, headers);  // entry
  Put32(pe, kOpt + 32, alignment);
  Put32(pe, kOpt + 36, alignment);
  Put32(pe, kOpt + 56, headers + raw);
  Put32(pe, kOpt + 60, headers);
  Put16(pe, kOpt + 68, 11);
  // Sixteen data directories. The relocation directory has index 5, at 96 + 5 * 8 = 96 + 40, so a
  // count of 5 would leave it out.
  Put32(pe, kOpt + 92, 16);
  Put32(pe, kOpt + 96 + 40, headers + 4);  // base relocations after the address
  Put32(pe, kOpt + 96 + 44, 12);
  std::copy_n(".text\0\0\0", 8, pe.begin() + kSectionTable);
  Put32(pe, kSectionTable + 8, 16);
  // The section's RVA equals its file offset (both are headers), so tests can use one number to
  // index the bytes and to express an RVA.
  Put32(pe, kSectionTable + 12, headers);
  Put32(pe, kSectionTable + 16, raw);
  Put32(pe, kSectionTable + 20, headers);
  // The section's 16 used bytes are this 4-byte address followed by the 12-byte relocation block.
  Put32(pe, headers, kFixedUpAddress);
  Put32(pe, headers + 4, headers);  // block: page RVA, size, HIGHLOW at 0, padding
  // 8 bytes of block header plus two 2-byte entries. The first entry, 0x3000, is type 3 (HIGHLOW)
  // at page offset 0, which is the address stored above; the second stays 0, the padding type.
  Put32(pe, headers + 8, 12);
  Put16(pe, headers + 12, 0x3000);
  return pe;
}

// These run during static initialization, so a ParseGuid that threw on them would end the program
// before the first test.
const Guid kName = ParseGuid("599372E2-D8B6-401C-8CE5-FED6E0842768", "test");
const Guid kPpiA = ParseGuid("C133FE57-17C7-4B09-8B3C-97C189D0AB8D", "test");
const Guid kPpiB = ParseGuid("2AB86EF5-ECB5-4134-B556-3854CA1FE1B4", "test");

// A valid input that tests then alter. The number of PPIs changes the length of the depex and with
// it the place where the image falls; an empty list makes DepexAllOf throw.
PeimFile Peim(uint32_t alignment, std::vector<Guid> ppis = {kPpiA, kPpiB}) {
  PeimFile f;
  f.name = kName;
  f.pe32 = MinimalPe(alignment);
  f.pe32_source = "module.efi";
  f.depex = DepexAllOf(ppis);
  f.ui_name = "PlatformInitPei";
  f.version = "1.0";
  f.build_number = 7;
  return f;
}

struct Section {
  size_t at;  // from the start of the file
  // Includes the 4-byte section header, so the contents take size - 4 bytes from at + 4.
  uint32_t size;
  uint8_t type;
};
// The sections of an FFS file as a core walks them: 4-byte steps from the end of the header.
std::vector<Section> Sections(const Bytes &file) {
  std::vector<Section> out;
  // The step reads out.back(), which is the section pushed in the body just before. Rounding up is
  // relative to the file start: a section at 24 with size 41 puts the next one at 68.
  for (size_t at = kFileHeaderBytes; at + 4 <= file.size(); at = (at + out.back().size + 3) / 4 * 4) {
    out.push_back({at, Get24(file, at), file[at + 3]});
    // A size of 0 would leave at where it is and loop forever. The malformed entry stays in the
    // list, so a comparison of types still sees it.
    if (out.back().size < 4) break;
  }
  return out;
}

TEST(Guid, TextRoundTripsAndStoresTheFirstThreeFieldsLittleEndian) {
  EXPECT_EQ(FormatGuid(kName), "599372E2-D8B6-401C-8CE5-FED6E0842768");
  // The text starts 599372E2, so its last byte E2 comes first in storage. From byte 8 on the
  // storage follows the text, hence 8C there.
  EXPECT_EQ(kName.bytes[0], 0xE2);
  EXPECT_EQ(kName.bytes[4], 0xB6);
  EXPECT_EQ(kName.bytes[6], 0x1C);
  EXPECT_EQ(kName.bytes[8], 0x8C);
  EXPECT_EQ(ParseGuid("599372e2-d8b6-401c-8ce5-fed6e0842768", "x"), kName);
  // In turn: empty, one digit short, a wrong separator, a non-hex digit, and one digit too many.
  for (const char *bad : {"", "599372E2-D8B6-401C-8CE5-FED6E084276", "599372E2xD8B6-401C-8CE5-FED6E0842768",
                          "599372G2-D8B6-401C-8CE5-FED6E0842768", "599372E2-D8B6-401C-8CE5-FED6E08427680"}) {
    EXPECT_THROW(ParseGuid(bad, "--guid"), BadInput) << bad;
  }
}

TEST(Depex, PushesEveryPpiAndAndsThemTogether) {
  Bytes one = DepexAllOf({kPpiA});
  // Each PUSH takes 1 + 16 bytes, n GUIDs need n - 1 ANDs, and END takes one more: 17n + (n - 1) +
  // 1 = 18n, so 18 bytes for one PPI and 36 for two.
  ASSERT_EQ(one.size(), 18u);
  EXPECT_EQ(one[0], kDepexPush);
  EXPECT_EQ(one[17], kDepexEnd);
  Bytes two = DepexAllOf({kPpiA, kPpiB});
  ASSERT_EQ(two.size(), 36u);
  EXPECT_EQ(two[17], kDepexPush);
  EXPECT_TRUE(std::equal(kPpiB.bytes.begin(), kPpiB.bytes.end(), two.begin() + 18));
  // The expression is postfix: both pushes (bytes 0 to 33) come before the AND that combines them.
  EXPECT_EQ(two[34], kDepexAnd);
  EXPECT_EQ(two[35], kDepexEnd);
  // With nothing to push there is no value for END to return, so an empty list is refused.
  EXPECT_THROW(DepexAllOf({}), BadInput);
}

TEST(Pe32Check, RefusesWhatAPeiCoreCouldNotLoadNamingTheFileAndFault) {
  struct Case {
    const char *fault;
    std::function<void(Bytes &)> change;
  };
  // Each change aims at one check, and the fault text tells which one fired. Some values lie far
  // out of bounds: 0x4000 section headers of 40 bytes cannot fit a 0x170-byte image, and cutting
  // it to 0x30 bytes removes even the field at 0x3C.
  const Case cases[] = {
      {"no MZ header", [](Bytes &b) { b[0] = 'X'; }},
      {"no PE signature", [](Bytes &b) { Put32(b, 0x3C, 0x7FFFFFF0); }},
      {"machine 0x8664 is not IA-32", [](Bytes &b) { Put16(b, kPe + 4, 0x8664); }},
      {"magic 0x20B is not PE32", [](Bytes &b) { Put16(b, kOpt, 0x020B); }},
      {"relocations stripped", [](Bytes &b) { Put16(b, kPe + 22, 0x010F); }},
      {"no entry point", [](Bytes &b) { Put32(b, kOpt + 16, 0); }},
      {"subsystem 3 is not an EFI one", [](Bytes &b) { Put16(b, kOpt + 68, 3); }},
      {"file alignment 0x200 differs", [](Bytes &b) { Put32(b, kOpt + 36, 0x200); }},
      {"no base relocation directory", [](Bytes &b) { Put32(b, kOpt + 92, 5); }},
      {"no base relocations", [](Bytes &b) { Put32(b, kOpt + 96 + 44, 0); }},
      {"outside every section", [](Bytes &b) { Put32(b, kOpt + 96 + 40, 0x100000); }},
      {"section 0 lies beyond the end", [](Bytes &b) { Put32(b, kSectionTable + 16, 0x100000); }},
      {"section table beyond the file", [](Bytes &b) { Put16(b, kPe + 6, 0x4000); }},
      {"not a PE image", [](Bytes &b) { b.resize(0x30); }},
  };
  // Shows that the unchanged image passes, so a refusal below comes from the change alone.
  EXPECT_EQ(CheckPe32(MinimalPe(16), "module.efi").section_alignment, 16u);
  for (const Case &c : cases) {
    // A fresh image for each case keeps one fault from masking the next.
    Bytes pe = MinimalPe(16);
    c.change(pe);
    try {
      CheckPe32(pe, "module.efi");
      ADD_FAILURE() << "accepted: " << c.fault;
    } catch (const BadInput &e) {
      EXPECT_NE(std::string(e.what()).find("module.efi: "), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
    }
  }
}

TEST(PeimFile, HeaderSectionsAndChecksumsAsACoreReadsThem) {
  // Per PE alignment and number of PPIs in the expression: the data-alignment attribute value
  // and whether a pad section must bring the image to its alignment. Four PPIs at 16 bytes is
  // the module as shipped: the image falls on its alignment by itself.
  struct Case {
    uint32_t alignment;
    size_t ppis;
    uint8_t attribute_value;
    bool pad;
  };
  // The attribute can name 16, 128 or 4096 but not 32, so 32 is rounded up to 128, value 2. Four
  // PPIs make a 76-byte depex section, which puts the image at 24 + 76 + 4 = 104, 80 bytes into
  // the file data and a multiple of 16. Two PPIs make 40 bytes, the image would fall at 44, and a
  // pad is needed.
  for (const Case c : {Case{16, 4, 1, false}, Case{16, 2, 1, true}, Case{32, 4, 2, true},
                       Case{128, 2, 2, true}, Case{4096, 4, 5, true}}) {
    SCOPED_TRACE(testing::Message() << c.alignment << " bytes, " << c.ppis << " PPIs");
    std::vector<Guid> ppis;
    for (size_t i = 0; i < c.ppis; ++i) ppis.push_back(i % 2 ? kPpiB : kPpiA);
    PeimFile in = Peim(c.alignment, ppis);
    Bytes f = BuildPeimFile(in);
    EXPECT_TRUE(std::equal(kName.bytes.begin(), kName.bytes.end(), f.begin()));
    EXPECT_EQ(f[18], kFileTypePeim);
    EXPECT_EQ(f[19], kAttribChecksum | c.attribute_value << 3);
    EXPECT_EQ(Get24(f, 20), f.size());
    EXPECT_EQ(f[23], 0xF8);  // construction, header valid, data valid; erase polarity 1
    Bytes header(f.begin(), f.begin() + 24);
    // The header checksum is defined with the data checksum (byte 17) and the state (byte 23)
    // taken as zero, so both are cleared in a copy before summing.
    header[17] = header[23] = 0;
    EXPECT_EQ(Sum8(header, 0, 24), 0);
    EXPECT_EQ(uint8_t(Sum8(f, 24, f.size()) + f[17]), 0);

    std::vector<Section> s = Sections(f);
    std::vector<uint8_t> types;
    for (const Section &x : s) types.push_back(x.type);
    std::vector<uint8_t> want = {kSectionPeiDepex, kSectionPe32, kSectionUserInterface, kSectionVersion};
    // The pad belongs directly before the PE32 section, since it is that section's contents it
    // moves.
    if (c.pad) want.insert(want.begin() + 1, kSectionRaw);
    ASSERT_EQ(types, want);
    const Section &pe = s[c.pad ? 2 : 1];
    // Skips the 4-byte section header to reach the image and subtracts the 24-byte file header, as
    // the alignment counts from the file data.
    EXPECT_EQ((pe.at + 4 - 24) % c.alignment, 0u) << "image not at its alignment from the file data";
    EXPECT_TRUE(std::equal(in.pe32.begin(), in.pe32.end(), f.begin() + pe.at + 4));
    // The last section ends exactly where the file does: no bytes of alignment padding may follow
    // it.
    EXPECT_EQ(s.back().at + s.back().size, f.size());
    EXPECT_TRUE(std::equal(in.depex.begin(), in.depex.end(), f.begin() + s[0].at + 4));
    const Section &ui = s[s.size() - 2];
    std::string name;
    // Takes the low byte of each UCS-2 unit; a non-zero high byte becomes '?', so that it fails
    // the comparison instead of being dropped.
    for (size_t i = ui.at + 4; i + 1 < ui.at + ui.size; i += 2) name += f[i + 1] ? '?' : char(f[i]);
    EXPECT_EQ(name, std::string("PlatformInitPei") + '\0');
    const Section &version = s.back();
    EXPECT_EQ(f[version.at + 4], 7);
    EXPECT_EQ(version.size, 4u + 2 + 8);  // build number, "1.0" and NUL in UCS-2
  }
}

TEST(PeimFile, RefusesNamesItCannotStoreAndABadImage) {
  PeimFile f = Peim(16);
  f.ui_name = "Platform\xC3\xA9";
  EXPECT_THROW(BuildPeimFile(f), BadInput);
  // Starts again from a valid input, so that the refused name cannot be what makes the second
  // build throw.
  f = Peim(16);
  Put16(f.pe32, kPe + 4, 0x8664);
  EXPECT_THROW(BuildPeimFile(f), BadInput);
}

TEST(FfsFileCheck, RefusesADamagedFile) {
  struct Case {
    const char *fault;
    std::function<void(Bytes &)> change;
  };
  // Changes must get past the earlier checks to reach their own. Clearing the checksum attribute
  // takes 0x40 from byte 19, so 0x40 is added to byte 16 to keep the header sum at zero; only then
  // is the data checksum compared with the fixed 0xAA. The state byte is not part of the header
  // sum, so 0x07, the uninverted form of 0xF8, is caught by the state check.
  const Case cases[] = {
      {"shorter than an FFS file header", [](Bytes &b) { b.resize(20); }},
      {"size field", [](Bytes &b) { b.push_back(0); }},
      {"header checksum is wrong", [](Bytes &b) { b[18] = 0x07; }},
      {"data checksum is wrong", [](Bytes &b) { b.back() ^= 1; }},
      {"not 0xAA", [](Bytes &b) { b[19] &= uint8_t(~kAttribChecksum); b[16] += kAttribChecksum; }},
      {"state 0x7", [](Bytes &b) { b[23] = 0x07; }},
  };
  Bytes good = BuildPeimFile(Peim(16));
  EXPECT_EQ(CheckFfsFile(good, "m.ffs", 1).data_alignment, 16u);
  for (const Case &c : cases) {
    Bytes f = good;
    c.change(f);
    try {
      CheckFfsFile(f, "m.ffs", 1);
      ADD_FAILURE() << "accepted: " << c.fault;
    } catch (const BadInput &e) {
      EXPECT_NE(std::string(e.what()).find(std::string("m.ffs: ")), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
    }
  }
}

TEST(Volume, HeaderBlockMapAlignedFileDataAndErasedRest) {
  for (uint32_t alignment : {16u, 128u, 4096u}) {
    SCOPED_TRACE(alignment);
    Bytes file = BuildPeimFile(Peim(alignment));
    Bytes fv = BuildVolume({{file, "m.ffs"}}, 0x1000);
    // 72 is the 56-byte fixed header, one 8-byte block map entry and the 8-byte zero entry that
    // ends the map.
    ASSERT_GE(fv.size(), 72u);
    EXPECT_EQ(fv.size() % 0x1000, 0u);
    EXPECT_EQ(Get32(fv, 32), fv.size());
    EXPECT_EQ(std::string(fv.begin() + 40, fv.begin() + 44), "_FVH");
    uint32_t attributes = Get32(fv, 44);
    EXPECT_NE(attributes & 0x800, 0u) << "erase polarity";
    // Bits 16 to 20 hold the volume's alignment as a power of two. File data is aligned only
    // relative to the volume's start, so a less aligned volume could not keep it aligned in
    // memory.
    EXPECT_GE(1u << ((attributes >> 16) & 0x1F), alignment) << "volume less aligned than its file data";
    EXPECT_EQ(fv[48], 72);
    uint16_t sum = 0;
    // The header is checked as 16-bit little-endian words that must sum to 0 modulo 65536, unlike
    // the byte sums of the files.
    for (size_t i = 0; i < 72; i += 2) sum = uint16_t(sum + (fv[i] | fv[i + 1] << 8));
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(Get32(fv, 56) * Get32(fv, 60), fv.size());
    EXPECT_EQ(Get32(fv, 64), 0u);
    EXPECT_EQ(Get32(fv, 68), 0u);
    // Walk the files as a core does; every one well formed, the module's data aligned.
    size_t at = 72, module_at = 0;
    // A size field of all ones is erased space and marks the end of the files.
    while (at + 24 <= fv.size() && Get24(fv, at + 20) != 0xFFFFFF) {
      Bytes f(fv.begin() + at, fv.begin() + at + Get24(fv, at + 20));
      // Throws on a malformed file, which also ends the walk when a bad size would keep at from
      // advancing.
      FfsInfo info = CheckFfsFile(f, "in volume", 1);
      if (info.type == kFileTypePeim) module_at = at;
      else EXPECT_EQ(info.type, kFileTypePad);
      at = (at + f.size() + 7) / 8 * 8;
    }
    // 0 can stand for "not found" because no file starts before offset 72.
    ASSERT_NE(module_at, 0u);
    // For 16 a file right after the header already fits, as 72 + 24 = 96. For 128 the first start
    // that fits is 104, which leaves 32 bytes for a pad file.
    EXPECT_EQ((module_at + 24) % alignment, 0u);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), fv.begin() + module_at));
    for (size_t i = module_at + file.size(); i < fv.size(); ++i) ASSERT_EQ(fv[i], 0xFF) << i;
  }
}

TEST(Volume, WithABaseEveryImageIsRebasedToWhereItLiesAndItsFileSealedAgain) {
  constexpr uint32_t kBase = 0xFFF00000;
  for (uint32_t alignment : {16u, 128u}) {
    SCOPED_TRACE(alignment);
    Bytes file = BuildPeimFile(Peim(alignment));
    Bytes fv = BuildVolume({{file, "m.ffs"}}, 0x1000, &kBase);
    // Rebasing rewrites bytes in place, so it may not change the size of the volume.
    ASSERT_EQ(fv.size(), BuildVolume({{file, "m.ffs"}}, 0x1000).size());
    // Files start on 8-byte boundaries, so stepping by 8 from the end of the header meets the
    // module's name GUID and passes over a pad file.
    size_t file_at = 72;
    while (file_at + 24 < fv.size() && !std::equal(kName.bytes.begin(), kName.bytes.end(), fv.begin() + file_at)) file_at += 8;
    ASSERT_LT(file_at + 24, fv.size());
    size_t image_at = 0;
    // The walk uses the file as it was before packing; its section offsets still hold because only
    // contents change.
    for (const Section &x : Sections(file)) {
      if (x.type == kSectionPe32) image_at = file_at + x.at + 4;
    }
    Bytes image(fv.begin() + image_at, fv.begin() + image_at + MinimalPe(alignment).size());
    uint32_t headers = Get32(image, kSectionTable + 12);
    EXPECT_EQ(Get32(image, kOpt + 28), kBase + image_at) << "ImageBase";
    // The image was built for base 0, so the whole new base is added. If it lies at offset 0x90,
    // ImageBase must read 0xFFF00090 and the fixup 0xFFF00190.
    EXPECT_EQ(Get32(image, headers), kBase + image_at + kFixedUpAddress) << "fixup";
    EXPECT_EQ(Get32(image, kOpt + 64), Pe32Checksum(image));
    Bytes sealed(fv.begin() + file_at, fv.begin() + file_at + file.size());
    // Rebasing changes bytes the data checksum covers, so this passes only if the file was sealed
    // after the rebase.
    EXPECT_NO_THROW(CheckFfsFile(sealed, "rebased", 1));
  }
}

TEST(Volume, RefusesABaseItCannotRunAt) {
  Bytes file = BuildPeimFile(Peim(16));
  // The first base is aligned to 8 while the file data asks for 16. The second is aligned well
  // enough, but even one block of 0x1000 bytes from it ends at 0x100000800, above 4 GiB.
  for (uint32_t base : {0xFFF00008u, 0xFFFFF800u}) {
    EXPECT_THROW(BuildVolume({{file, "m.ffs"}}, 0x1000, &base), BadInput) << base;
  }
  uint32_t top = 0xFFFF0000;  // a volume may end exactly at 4 GiB
  EXPECT_NO_THROW(BuildVolume({{file, "m.ffs"}}, 0x1000, &top));
}

TEST(Pe32Rebase, MovesEveryFixupAndRefusesOneItCannotApply) {
  Bytes pe = MinimalPe(16);
  uint32_t headers = Get32(pe, kSectionTable + 12);
  // The second move must add only the difference: 0x10100 + 0x20000 = 0x30100. Adding the full new
  // base would give 0x40100.
  RebasePe32(pe, 0x10000, "m.efi");
  RebasePe32(pe, 0x30000, "m.efi");  // from a base other than 0
  EXPECT_EQ(Get32(pe, headers), 0x30000 + kFixedUpAddress);
  EXPECT_EQ(Get32(pe, kOpt + 28), 0x30000u);
  struct Case {
    const char *fault;
    std::function<void(Bytes &)> change;
  };
  // The top four bits of an entry are its type, so 0xA000 is type 10. A page at 0x7000 is far past
  // the 0x170-byte image, and a block size of 4 is less than its own 8-byte header. The last case
  // leaves the image alone; its base is what fails.
  const Case cases[] = {
      {"type 10 is not HIGHLOW", [&](Bytes &b) { Put16(b, headers + 12, 0xA000); }},
      {"outside the image's sections", [&](Bytes &b) { Put32(b, headers + 4, 0x7000); }},
      {"has size 0x4", [&](Bytes &b) { Put32(b, headers + 8, 4); }},
      {"above 4 GiB", [&](Bytes &b) { (void)b; }},
  };
  for (const Case &c : cases) {
    Bytes b = MinimalPe(16);
    c.change(b);
    try {
      // From 0xFFFFFF00 the 0x170-byte image would end at 0x100000070.
      RebasePe32(b, std::string(c.fault) == "above 4 GiB" ? 0xFFFFFF00u : 0x10000u, "m.efi");
      ADD_FAILURE() << "accepted: " << c.fault;
    } catch (const BadInput &e) {
      EXPECT_NE(std::string(e.what()).find("m.efi: "), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
    }
  }
}

TEST(Volume, RefusesABadBlockSizeAndADamagedFile) {
  Bytes file = BuildPeimFile(Peim(16));
  // 256 is a power of two and still refused, so that property alone is not enough.
  for (uint32_t block : {0u, 256u, 0x1800u}) EXPECT_THROW(BuildVolume({{file, "m.ffs"}}, block), BadInput) << block;
  // Byte 30 lies behind the 24-byte header, inside the first GUID of the depex. Sizes and header
  // checksum stay right, and only the data checksum can notice.
  file[30] ^= 1;
  try {
    BuildVolume({{file, "m.ffs"}}, 0x1000);
    ADD_FAILURE() << "a damaged file went into the volume";
  } catch (const BadInput &e) {
    EXPECT_EQ(std::string(e.what()), "m.ffs: data checksum is wrong");
  }
}

// The command line: bad input is exit 2 with a message naming it, and no output file.
TEST(Command, RefusesBadInputNamingItAndWritesNothing) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("fwpack_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string pe = (dir / "m.efi").string(), bad_pe = (dir / "bad.efi").string(), out = (dir / "out").string();
  auto write = [](const std::string &path, const Bytes &bytes) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a command reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  };
  write(pe, MinimalPe(16));
  Bytes bad = MinimalPe(16);
  Put16(bad, kPe + 4, 0x8664);
  write(bad_pe, bad);
  // Holds what the ffs mode needs apart from the image and the PPI, so that each case supplies or
  // spoils just those.
  const std::string ffs = " ffs -o " + out + " --guid 599372E2-D8B6-401C-8CE5-FED6E0842768 --name M --version 1 ";
  const std::string ppi = " --depex-ppi C133FE57-17C7-4B09-8B3C-97C189D0AB8D";
  struct Case {
    std::string args;
    std::string message;
  };
  // A build number is 16 bits wide, so 70000 is above its limit of 65535. The PE image given to fv
  // is read as an FFS file: its bytes 20 to 22 are zero, which does not match its length.
  const Case cases[] = {
      {ffs + "--pe " + dir.string() + "/none.efi" + ppi, "none.efi: No such file or directory"},
      {ffs + "--pe " + bad_pe + ppi, "bad.efi: machine 0x8664 is not IA-32"},
      {ffs + "--pe " + pe, "no PPI given"},
      {ffs + "--pe " + pe + " --depex-ppi 1234", "--depex-ppi \"1234\" is not a GUID"},
      {ffs + "--pe " + pe + ppi + " --build-number 70000", "--build-number \"70000\" is not a number"},
      {" fv -o " + out + " " + pe, "m.efi: size field"},
      {" fv -o " + out + " " + dir.string(), "not a regular file"},
      {" fv -o " + out + " --block-size 100 " + pe, "block size 100 is not a power of two"},
      {" fv " + pe, "no output file (-o)"},
      {" tar -o " + out, "unknown mode \"tar\""},
  };
  for (const Case &c : cases) {
    // popen captures standard output only, so standard error is joined to it to make the message
    // readable here.
    std::string command = std::string(FWPACK_BINARY) + c.args + " 2>&1";
    FILE *p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string text;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, p)) text.append(buffer, n);
    // Called after reading to end of file, so the command is not cut off while it still writes;
    // the exit code is in the status it returns.
    int status = pclose(p);
    EXPECT_EQ(WEXITSTATUS(status), 2) << c.args;
    EXPECT_NE(text.find("fwpack: "), std::string::npos) << text;
    EXPECT_NE(text.find(c.message), std::string::npos) << c.args << "\n" << text;
    // The cases share one output path, so a file left by one case would also fail those after it.
    EXPECT_FALSE(fs::exists(out)) << c.args;
    EXPECT_FALSE(fs::exists(out + ".partial")) << c.args;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace fwpack

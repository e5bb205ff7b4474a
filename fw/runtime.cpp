// The four memory routines the compiler may call on its own in freestanding code (struct
// copies and zeroing). Built with loop-idiom recognition off, so they cannot call themselves.
#include <cstddef>
#include <cstdint>

extern "C" {

void *memcpy(void *Destination, const void *Source, size_t Length) {
  auto *To = static_cast<uint8_t *>(Destination);
  const auto *From = static_cast<const uint8_t *>(Source);
  for (size_t Index = 0; Index < Length; ++Index) To[Index] = From[Index];
  return Destination;
}

void *memmove(void *Destination, const void *Source, size_t Length) {
  auto *To = static_cast<uint8_t *>(Destination);
  const auto *From = static_cast<const uint8_t *>(Source);
  if (To < From) {
    for (size_t Index = 0; Index < Length; ++Index) To[Index] = From[Index];
  } else {
    for (size_t Index = Length; Index > 0; --Index) To[Index - 1] = From[Index - 1];
  }
  return Destination;
}

void *memset(void *Buffer, int Value, size_t Length) {
  auto *Bytes = static_cast<uint8_t *>(Buffer);
  for (size_t Index = 0; Index < Length; ++Index) Bytes[Index] = static_cast<uint8_t>(Value);
  return Buffer;
}

int memcmp(const void *A, const void *B, size_t Length) {
  const auto *Left = static_cast<const uint8_t *>(A);
  const auto *Right = static_cast<const uint8_t *>(B);
  for (size_t Index = 0; Index < Length; ++Index) {
    if (Left[Index] != Right[Index]) return Left[Index] - Right[Index];
  }
  return 0;
}

}  // extern "C"

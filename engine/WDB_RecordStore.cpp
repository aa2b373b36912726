// WDB_RecordStore: the compact in-memory copy of a table's records and every read and write of
// records in the database file.
//
// NOTES ON THE DESIGN OF THE STORE
// 1. A record is encoded segment by segment: a run of adjacent number fields as its bytes, a
//    text field as its head (LEB128 of its length times two, plus one when a byte of it is not
//    ASCII) and its bytes up to the last one that is not zero. The
//    encoding is lossless: decoding gives back the stored record byte for byte.
// 2. Encoded records lie in an arena of large chunks; records_ points at each by number. An edit
//    that encodes no longer than before is written over the old bytes, a longer one is appended;
//    what no record refers to any more is counted and reclaimed by a repack when it outgrows half
//    of what is live.
// 3. Room in the arena is reserved before the file is written, and the copy changes only after
//    the file did, so a failure leaves the copy describing the file.

#include "engine/WDB_RecordStore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/WDB_KeyedHash.h"
#include "platform/FileSystem.h"
#include "platform/TextFolding.h"

namespace {

constexpr size_t kChunkBytes = size_t{1} << 20;  // arena chunks
constexpr size_t kBlockBytes = size_t{1} << 20;  // file reads while loading and scanning
constexpr size_t kFirstScanBytes = 16 * 1024;    // a file scan that stops early reads little
constexpr size_t kPrefetchBytes = 320;           // most encoded songs fit in these

bool g_keepCopy = true;

size_t PutLength(uint32_t value, uint8_t* at) {
  size_t n = 0;
  while (value >= 0x80) {
    at[n++] = static_cast<uint8_t>(value | 0x80);
    value >>= 7;
  }
  at[n++] = static_cast<uint8_t>(value);
  return n;
}

const uint8_t* GetLength(const uint8_t* at, uint32_t* value) {
  uint32_t result = 0;
  int shift = 0;
  while (*at & 0x80) {
    result |= static_cast<uint32_t>(*at++ & 0x7F) << shift;
    shift += 7;
  }
  *value = result | (static_cast<uint32_t>(*at++) << shift);
  return at;
}

// A text segment's head: its stored length, and whether any of its bytes is not ASCII (so that
// a scan folding accents never has to look).
uint32_t TextHead(uint32_t length, bool notAscii) { return (length << 1) | (notAscii ? 1 : 0); }

const uint8_t* GetText(const uint8_t* at, uint32_t* length, bool* notAscii) {
  uint32_t head = 0;
  at = GetLength(at, &head);
  *length = head >> 1;
  *notAscii = (head & 1) != 0;
  return at;
}

bool AllZero(const uint8_t* bytes, size_t size) {
  return size == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, size - 1) == 0);
}

// Bytes of `text` (width bytes) up to its last byte that is not zero. Nearly always the text
// ends in its first NUL and zeros fill the rest, which is checked at memory speed.
uint32_t StoredLength(const uint8_t* text, int32_t width) {
  const size_t size = static_cast<size_t>(width);
  const void* nul = std::memchr(text, 0, size);
  if (nul == nullptr) return static_cast<uint32_t>(size);
  const size_t end = static_cast<size_t>(static_cast<const uint8_t*>(nul) - text);
  if (AllZero(text + end, size - end)) return static_cast<uint32_t>(end);
  size_t length = size;
  while (length > end && text[length - 1] == 0) length--;
  return static_cast<uint32_t>(length);
}

}  // namespace

WDB_RecordStore::WDB_RecordStore() = default;

void WDB_RecordStore::UseCopy(bool keep) { g_keepCopy = keep; }

void WDB_RecordStore::Describe(const VXList<WDB_Field*>& fields, int32_t recordSize) {
  segments_.clear();
  fieldPlaces_.assign(static_cast<size_t>(fields.count), FieldPlace());
  for (int32_t i = 0; i < fields.count; i++) {
    const WDB_Field& field = *fields.items[i];
    if (field.width <= 0) continue;
    const bool text = field.type == WDB_TYPE_STRING;
    if (!text && !segments_.empty() && !segments_.back().text &&
        segments_.back().offset + segments_.back().width == field.offset) {
      fieldPlaces_[static_cast<size_t>(i)] = {static_cast<int32_t>(segments_.size()) - 1,
                                              segments_.back().width};
      segments_.back().width += field.width;
      continue;
    }
    fieldPlaces_[static_cast<size_t>(i)] = {static_cast<int32_t>(segments_.size()), 0};
    segments_.push_back({text, field.offset, field.width});
  }
  viewStarts_.assign(segments_.size(), nullptr);
  viewLengths_.assign(segments_.size(), 0);
  viewNotAscii_.assign(segments_.size(), 0);
  recordSize_ = recordSize;
  keepCopy_ = g_keepCopy;
  Clear();
  scan_.assign(static_cast<size_t>(std::max(recordSize, 0)), 0);
  scanLengths_.assign(segments_.size(), 0);
}

size_t WDB_RecordStore::EncodedBound() const {
  // A text's length takes at most 5 bytes.
  return static_cast<size_t>(recordSize_) + 5 * segments_.size();
}

size_t WDB_RecordStore::Encode(const uint8_t* bytes, uint8_t* at) const {
  uint8_t* out = at;
  for (const Segment& segment : segments_) {
    const uint8_t* field = bytes + segment.offset;
    if (!segment.text) {
      std::memcpy(out, field, static_cast<size_t>(segment.width));
      out += segment.width;
      continue;
    }
    const uint32_t length = StoredLength(field, segment.width);
    const bool notAscii = !platform::IsAscii(reinterpret_cast<const char*>(field), length);
    out += PutLength(TextHead(length, notAscii), out);
    std::memcpy(out, field, length);
    out += length;
  }
  return static_cast<size_t>(out - at);
}

size_t WDB_RecordStore::EncodedSize(const uint8_t* at) const {
  const uint8_t* in = at;
  for (const Segment& segment : segments_) {
    if (!segment.text) {
      in += segment.width;
      continue;
    }
    uint32_t length = 0;
    bool notAscii = false;
    in = GetText(in, &length, &notAscii);
    in += length;
  }
  return static_cast<size_t>(in - at);
}

void WDB_RecordStore::Decode(const uint8_t* at, uint8_t* out, int32_t* lengths) const {
  for (size_t i = 0; i < segments_.size(); i++) {
    const Segment& segment = segments_[i];
    uint8_t* field = out + segment.offset;
    if (!segment.text) {
      std::memcpy(field, at, static_cast<size_t>(segment.width));
      at += segment.width;
      continue;
    }
    uint32_t length = 0;
    bool notAscii = false;
    at = GetText(at, &length, &notAscii);
    std::memcpy(field, at, length);
    // Zeros after the text: up to the width, or only as far as the text decoded there before.
    const uint32_t end = lengths == nullptr ? static_cast<uint32_t>(segment.width)
                                            : static_cast<uint32_t>(lengths[i]);
    if (length < end) std::memset(field + length, 0, end - length);
    if (lengths != nullptr) lengths[i] = static_cast<int32_t>(length);
    at += length;
  }
}

void WDB_RecordStore::AppendEncoded(const uint8_t* bytes, std::vector<uint8_t>* out) const {
  const size_t at = out->size();
  out->resize(at + EncodedBound());
  out->resize(at + Encode(bytes, out->data() + at));
}

bool WDB_RecordStore::DecodeWhole(const uint8_t* at, size_t size, uint8_t* out) const {
  if (!IsRecord(at, at + size)) return false;
  Decode(at, out);
  return true;
}

void WDB_RecordStore::Place(const uint8_t* at) {
  for (size_t i = 0; i < segments_.size(); i++) {
    const Segment& segment = segments_[i];
    if (!segment.text) {
      viewStarts_[i] = at;
      at += segment.width;
      continue;
    }
    uint32_t length = 0;
    bool notAscii = false;
    at = GetText(at, &length, &notAscii);
    viewStarts_[i] = at;
    viewLengths_[i] = length;
    viewNotAscii_[i] = notAscii ? 1 : 0;
    at += length;
  }
}

bool WDB_RecordView::FullTextIsAscii(const WDB_Field& field) const {
  size_t length = 0;
  const char* text = WDB_FieldText(field, full_, &length);
  return platform::IsAscii(text, length);
}

const char* WDB_RecordView::Text(const WDB_Field& field, size_t* length) const {
  if (full_ != nullptr) return WDB_FieldText(field, full_, length);
  const auto& place = store_->fieldPlaces_[static_cast<size_t>(field.index)];
  const auto* text =
      reinterpret_cast<const char*>(store_->viewStarts_[static_cast<size_t>(place.segment)]);
  const size_t stored = store_->viewLengths_[static_cast<size_t>(place.segment)];
  const void* nul = std::memchr(text, 0, stored);
  *length = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - text) : stored;
  return text;
}

bool WDB_RecordStore::VisitCopy(int32_t record, FILE* file, int64_t offset, Visitor& visitor) {
  if (record < count_) {
    DecodeIntoScan(Record(record, file, offset));
  } else {
    std::fill(scan_.begin(), scan_.end(), 0);
    std::fill(scanLengths_.begin(), scanLengths_.end(), 0);
  }
  return visitor.Visit(record, scan_.data());
}

void WDB_RecordStore::DecodeIntoScan(const uint8_t* at) {
  Decode(at, scan_.data(), scanLengths_.data());
}

uint8_t* WDB_RecordStore::Reserve(size_t bytes) {
  if (chunks_.empty() || used_ + bytes > chunkBytes_) {
    const size_t size = std::max(kChunkBytes, bytes);
    uint8_t* chunk = new (std::nothrow) uint8_t[size];
    if (chunk == nullptr) return nullptr;
    if (!chunks_.empty()) deadBytes_ += chunkBytes_ - used_;  // the old chunk's unused tail
    chunks_.emplace_back(chunk);
    chunkBytes_ = size;
    used_ = 0;
  }
  return chunks_.back().get() + used_;
}

bool WDB_RecordStore::Append(const uint8_t* bytes) {
  uint8_t* at = Reserve(EncodedBound());
  if (at == nullptr) return false;
  const size_t size = Encode(bytes, at);
  Take(size);
  liveBytes_ += size;
  records_.push_back(at);
  count_++;
  return true;
}

bool WDB_RecordStore::VisitRange(const uint8_t* block, int32_t first, int32_t n, Visitor* visitor) {
  const size_t size = static_cast<size_t>(recordSize_);
  for (int32_t i = 0; i < n; i++) {
    const uint8_t* bytes = block + size * static_cast<size_t>(i);
    if (keepCopy_) {
      if (!Append(bytes)) return false;
    } else {
      count_++;
    }
    if (visitor != nullptr) (void)visitor->Visit(first + i, bytes);
  }
  return true;
}

void WDB_RecordStore::Clear() {
  count_ = 0;
  records_.clear();
  chunks_.clear();
  adopted_.reset();
  adoptedBegin_ = adoptedEnd_ = nullptr;
  adoptedCount_ = 0;
  adoptedOffsets_.clear();
  blockSums_.clear();
  blockChecked_.clear();
  chunkBytes_ = used_ = liveBytes_ = deadBytes_ = 0;
}

int32_t WDB_RecordStore::Load(FILE* file, int64_t offset, int32_t count, int32_t spare,
                              Visitor* visitor, SlotCheck* check) {
  Clear();
  if (count < 0 || spare < 0 || recordSize_ <= 0) return count == 0 && recordSize_ >= 0 ? 0 : -1;
  const size_t size = static_cast<size_t>(recordSize_);
  const int32_t perBlock = static_cast<int32_t>(std::max<size_t>(1, kBlockBytes / size));
  std::vector<uint8_t> block(size * static_cast<size_t>(std::max(1, std::min(perBlock, count))));
  if (keepCopy_) records_.reserve(static_cast<size_t>(count));
  for (int32_t first = 0; first < count; first += perBlock) {
    const int32_t n = std::min(perBlock, count - first);
    const size_t bytes = size * static_cast<size_t>(n);
    if (platform::ReadAt(file, offset + static_cast<int64_t>(first) * recordSize_, block.data(),
                         bytes) != bytes ||
        !VisitRange(block.data(), first, n, visitor)) {
      Clear();
      return -1;
    }
  }
  int32_t taken = 0;
  for (; check != nullptr && taken < spare; taken++) {
    const int64_t at = offset + static_cast<int64_t>(count + taken) * recordSize_;
    if (platform::ReadAt(file, at, block.data(), size) != size) break;
    if (!check->Accept(block.data(), taken)) break;
    if (!VisitRange(block.data(), count + taken, 1, visitor)) {
      Clear();
      return -1;
    }
  }
  return count + taken;
}

void WDB_RecordStore::Read(int32_t record, FILE* file, int64_t offset, uint8_t* out) {
  const size_t size = static_cast<size_t>(recordSize_);
  if (!keepCopy_) {
    std::memset(out, 0, size);
    if (file != nullptr) (void)platform::ReadAt(file, offset, out, size);
    return;
  }
  if (record < 0 || record >= count_) {
    std::memset(out, 0, size);
    return;
  }
  const uint8_t* at = Record(record, file, offset - static_cast<int64_t>(record) * recordSize_);
  // A record read on its own is seldom in the processor's cache: its first lines are asked for
  // together rather than one by one as the decoding reaches them (a hint; it never faults).
  for (size_t line = 0; line < kPrefetchBytes; line += 64) __builtin_prefetch(at + line);
  Decode(at, out);
}

const uint8_t* WDB_RecordStore::Record(int32_t record, FILE* file, int64_t offset) {
  if (record < adoptedCount_) {
    const int32_t block = record / kCheckedBlock;
    if (blockChecked_[static_cast<size_t>(block)] == 0) CheckBlock(block, file, offset);
  }
  return records_[static_cast<size_t>(record)];
}

bool WDB_RecordStore::IsRecord(const uint8_t* at, const uint8_t* end) const {
  for (const Segment& segment : segments_) {
    if (!segment.text) {
      if (end - at < segment.width) return false;
      at += segment.width;
      continue;
    }
    uint32_t length = 0;
    if (at != end && *at < 0x80) {
      length = *at++;  // a head of one byte, as every text shorter than 64 bytes has
    } else {
      int shift = 0;
      for (;;) {  // a length of at most five bytes, each checked against the end
        if (at == end || shift > 28) return false;
        const uint8_t byte = *at++;
        length |= static_cast<uint32_t>(byte & 0x7F) << shift;
        shift += 7;
        if ((byte & 0x80) == 0) break;
      }
    }
    length >>= 1;  // the head: length and the not-ASCII bit
    if (length > static_cast<uint32_t>(segment.width) || static_cast<size_t>(end - at) < length) {
      return false;
    }
    at += length;
  }
  return at == end;
}

void WDB_RecordStore::CheckBlock(int32_t block, FILE* file, int64_t offset) {
  blockChecked_[static_cast<size_t>(block)] = 1;
  const int32_t first = block * kCheckedBlock;
  const int32_t last = std::min(adoptedCount_, first + kCheckedBlock);
  const auto place = [this](int32_t record) {
    return adoptedBegin_ + adoptedOffsets_[static_cast<size_t>(record)];
  };
  WDB_KeyedHash seal(blockKey_);
  seal.AddNumber(static_cast<uint64_t>(block));
  seal.Add(place(first), static_cast<size_t>(place(last) - place(first)));
  bool good = seal.Value() == blockSums_[static_cast<size_t>(block)];
  for (int32_t record = first; good && record < last; record++) {
    good = IsRecord(place(record), place(record + 1));
  }
  if (good) return;
  // The cache's bytes are not used: the block's records come from the file, as an open
  // without the cache reads them.
  std::vector<uint8_t> bytes(static_cast<size_t>(recordSize_));
  for (int32_t record = first; record < last; record++) {
    const uint8_t*& stored = records_[static_cast<size_t>(record)];
    if (stored != place(record)) continue;  // replaced by a write since
    std::fill(bytes.begin(), bytes.end(), 0);
    if (file != nullptr) {
      (void)platform::ReadAt(file, offset + static_cast<int64_t>(record) * recordSize_,
                             bytes.data(), bytes.size());
    }
    uint8_t* at = Reserve(EncodedBound());
    if (at == nullptr) continue;  // no memory: the cache's record stands, within its bounds
    const size_t encoded = Encode(bytes.data(), at);
    Take(encoded);
    liveBytes_ += encoded;
    stored = at;
  }
}

bool WDB_RecordStore::ScanFile(FILE* file, int64_t offset, int32_t count, Visitor& visitor,
                               int32_t* stoppedAt) {
  const size_t size = static_cast<size_t>(recordSize_);
  const int32_t largest = std::max(1, std::min(count, static_cast<int32_t>(kBlockBytes / size)));
  int32_t perBlock = std::min(largest, std::max(1, static_cast<int32_t>(kFirstScanBytes / size)));
  uint8_t* block = static_cast<uint8_t*>(std::malloc(size * static_cast<size_t>(largest)));
  if (block == nullptr) return false;
  for (int32_t first = 0; first < count && *stoppedAt < 0;
       first += perBlock, perBlock = std::min(largest, perBlock * 2)) {
    const int32_t n = std::min(perBlock, count - first);
    const size_t bytes = size * static_cast<size_t>(n);
    size_t got = 0;
    if (file != nullptr) {
      got =
          platform::ReadAt(file, offset + static_cast<int64_t>(first) * recordSize_, block, bytes);
    }
    std::memset(block + got, 0, bytes - got);  // a short read leaves the rest zero
    for (int32_t i = 0; i < n; i++) {
      if (visitor.Visit(first + i, block + size * static_cast<size_t>(i))) {
        *stoppedAt = first + i;
        break;
      }
    }
  }
  std::free(block);
  return true;
}

bool WDB_RecordStore::Write(int32_t record, FILE* file, int64_t offset, const uint8_t* bytes) {
  return Put(record, file, offset, bytes, true);
}

bool WDB_RecordStore::Set(int32_t record, FILE* file, int64_t offset, const uint8_t* bytes) {
  return keepCopy_ && Put(record, file, offset, bytes, false);
}

bool WDB_RecordStore::Put(int32_t record, FILE* file, int64_t offset, const uint8_t* bytes,
                          bool toFile) {
  const size_t size = static_cast<size_t>(recordSize_);
  if (!keepCopy_) {
    if (!platform::WriteAt(file, offset, bytes, size)) return false;
    if (record >= count_) count_ = record + 1;
    return true;
  }
  if (record < 0 || record > count_) return false;
  uint8_t* at = Reserve(EncodedBound());
  if (at == nullptr) return false;
  // Room for an addition's pointer, grown geometrically, before the file is touched.
  if (record == count_ && records_.size() == records_.capacity()) {
    records_.reserve(std::max<size_t>(64, 2 * records_.capacity()));
  }
  if (toFile && !platform::WriteAt(file, offset, bytes, size)) return false;
  const size_t encoded = Encode(bytes, at);
  liveBytes_ += encoded;
  if (record == count_) {
    Take(encoded);
    records_.push_back(at);
    count_++;
    return true;
  }
  (void)Record(record, file, offset - static_cast<int64_t>(record) * recordSize_);
  const uint8_t*& stored = records_[static_cast<size_t>(record)];
  const size_t before = EncodedSize(stored);
  liveBytes_ -= before;
  const bool adopted = stored >= adoptedBegin_ && stored < adoptedEnd_;  // read-only
  if (encoded <= before && !adopted) {
    std::memmove(const_cast<uint8_t*>(stored), at, encoded);
    deadBytes_ += before - encoded;
    return true;
  }
  Take(encoded);
  deadBytes_ += before;
  stored = at;
  return true;
}

void WDB_RecordStore::DropLast() {
  if (count_ == 0) return;
  count_--;
  if (!keepCopy_) return;
  const size_t size = EncodedSize(records_.back());
  liveBytes_ -= std::min(liveBytes_, size);
  deadBytes_ += size;
  records_.pop_back();
}

void WDB_RecordStore::Keep(const std::vector<uint8_t>& dropped) {
  int32_t kept = 0;
  for (int32_t record = 0; record < count_; record++) {
    const size_t i = static_cast<size_t>(record);
    if (i < dropped.size() && dropped[i] != 0) {
      if (keepCopy_) {
        // A record of a cache block never checked is measured by its place, not its bytes.
        const bool unchecked = record < adoptedCount_ &&
                               blockChecked_[static_cast<size_t>(record / kCheckedBlock)] == 0;
        const size_t size =
            unchecked ? adoptedOffsets_[i + 1] - adoptedOffsets_[i] : EncodedSize(records_[i]);
        liveBytes_ -= std::min(liveBytes_, size);
        deadBytes_ += size;
      }
      continue;
    }
    if (keepCopy_) records_[static_cast<size_t>(kept)] = records_[i];
    kept++;
  }
  count_ = kept;
  if (!keepCopy_) return;
  records_.resize(static_cast<size_t>(kept));
  // The rewrite read every record it kept, so every block holding one was checked; the record
  // numbers no longer follow the cache's.
  adoptedCount_ = 0;
  if (deadBytes_ > liveBytes_ / 2) Repack();
}

bool WDB_RecordStore::Adopt(std::shared_ptr<const void> owner, const uint8_t* bytes, size_t size,
                            int32_t count, std::vector<uint32_t> offsets,
                            std::vector<uint64_t> sums, const WDB_HashKey& key) {
  Clear();
  const size_t blocks =
      count < 0 ? 0 : (static_cast<size_t>(count) + kCheckedBlock - 1) / kCheckedBlock;
  if (!keepCopy_ || count < 0 || offsets.size() != static_cast<size_t>(count) + 1 ||
      sums.size() != blocks || offsets.front() != 0 || offsets.back() != size) {
    return false;
  }
  std::vector<const uint8_t*> records(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; i++) {
    if (offsets[static_cast<size_t>(i) + 1] < offsets[static_cast<size_t>(i)]) return false;
    records[static_cast<size_t>(i)] = bytes + offsets[static_cast<size_t>(i)];
  }
  records_.swap(records);
  count_ = count;
  liveBytes_ = size;
  adopted_ = std::move(owner);
  adoptedBegin_ = bytes;
  adoptedEnd_ = bytes + size;
  adoptedCount_ = count;
  adoptedOffsets_ = std::move(offsets);
  blockSums_ = std::move(sums);
  blockKey_ = key;
  blockChecked_.assign(blocks, 0);
  return true;
}

void WDB_RecordStore::Repack() {
  std::vector<std::unique_ptr<uint8_t[]>> chunks;
  std::vector<const uint8_t*> records(records_.size());
  size_t chunkBytes = 0;
  size_t used = 0;
  for (size_t i = 0; i < records_.size(); i++) {
    const size_t size = EncodedSize(records_[i]);
    if (chunks.empty() || used + size > chunkBytes) {
      chunkBytes = std::max(kChunkBytes, size);
      uint8_t* chunk = new (std::nothrow) uint8_t[chunkBytes];
      if (chunk == nullptr) return;  // no memory: the copy stays as it was
      chunks.emplace_back(chunk);
      used = 0;
    }
    uint8_t* copy = chunks.back().get() + used;
    std::memcpy(copy, records_[i], size);
    records[i] = copy;
    used += size;
  }
  chunks_.swap(chunks);
  records_.swap(records);
  adopted_.reset();
  adoptedBegin_ = adoptedEnd_ = nullptr;
  adoptedCount_ = 0;
  chunkBytes_ = chunkBytes;
  used_ = used;
  deadBytes_ = 0;
}

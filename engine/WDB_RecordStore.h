// WDB_RecordStore: the one place where a table's records are read from and written to the
// database file. It keeps a compact copy of every record in memory (the fields in order, each
// text without its trailing zero bytes, so the copy gives back every byte as stored), loaded in
// the one sequential pass that opens the table and kept in step with every write, so that reading
// a record never touches the file. A write goes to the file first, in one system write, and
// reaches the copy only when it succeeded; the memory it needs is found before the file is
// touched. Records taken from a derived cache are checked block by block as they are first read,
// and read from the file instead where a block fails. A test seam switches the copy off, so that
// every read goes to the file as it did before the copy existed. Not thread-safe: the table's
// rule (callers hold the library lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/VXList.h"
#include "engine/WDB_Field.h"
#include "engine/WDB_KeyedHash.h"

class WDB_RecordStore;

// A record as a scan hands it over, its fields read where they lie: at full width, or encoded in
// a store's copy (nothing is decoded). Valid only during the visit.
class WDB_RecordView {
 public:
  // A view of a whole record of `bytes`, fields at their offsets.
  static WDB_RecordView Full(const uint8_t* bytes) {
    WDB_RecordView view;
    view.full_ = bytes;
    return view;
  }
  // The bytes of a number field (its width of them).
  const uint8_t* FieldBytes(const WDB_Field& field) const;
  // The text of a text field, up to its first NUL (at most its width), its length in `length`.
  const char* Text(const WDB_Field& field, size_t* length) const;
  // The bytes of a text field from its start up to its text's end at least (at most its width),
  // their number in `length`: the text, perhaps followed by a NUL and more bytes (as stored).
  // Cheaper than Text, which finds the text's end.
  const char* TextBytes(const WDB_Field& field, size_t* length) const;
  // Whether every byte of a text field is ASCII (known without looking for an encoded record).
  bool TextIsAscii(const WDB_Field& field) const;

 private:
  friend class WDB_RecordStore;
  // TextIsAscii for a view of a whole record.
  bool FullTextIsAscii(const WDB_Field& field) const;
  const uint8_t* full_ = nullptr;           // a whole record, or
  const WDB_RecordStore* store_ = nullptr;  // the store whose encoded record this is
};

class WDB_RecordStore {
 public:
  // What a pass over the records does with each one: `bytes` holds the record at full width,
  // fields at their offsets, valid only during the call. True stops the pass.
  class Visitor {
   public:
    virtual bool Visit(int32_t record, const uint8_t* bytes) = 0;

   protected:
    ~Visitor() = default;
  };
  // Decides whether a spare slot after the counted records holds a record to take back:
  // `taken` slots were taken before it.
  class SlotCheck {
   public:
    virtual bool Accept(const uint8_t* bytes, int32_t taken) = 0;

   protected:
    ~SlotCheck() = default;
  };

  WDB_RecordStore();
  WDB_RecordStore(const WDB_RecordStore&) = delete;
  WDB_RecordStore& operator=(const WDB_RecordStore&) = delete;

  // Takes the record layout of `fields` (packed in order, `recordSize` bytes in all) and forgets
  // every record. The copy is kept or not as the test seam says at this moment.
  void Describe(const VXList<WDB_Field*>& fields, int32_t recordSize);
  // Reads the `count` records at `offset` of `file` in large sequential blocks, keeping each
  // and visiting it (visitor may be null). Then the spare slots after them, up to `spare` of
  // them, one at a time while `check` accepts them: each accepted slot is kept and visited as
  // the next record. The number of records kept (count plus the slots taken), or -1 when the
  // file could not be read whole or memory ran out; the copy is then empty.
  int32_t Load(FILE* file, int64_t offset, int32_t count, int32_t spare, Visitor* visitor,
               SlotCheck* check);
  // Records in the store: loaded, appended, less those dropped by the last rewrite.
  int32_t Count() const { return count_; }
  // Bytes of a record as last described (0 before).
  int32_t RecordSize() const { return recordSize_; }

  // Record `record` at full width into `out`; zeros for a record the store does not hold (as a
  // read past the end of the file gives). Without the copy, read from `file` at `offset`, the
  // record's place (also where a record of a failed cache block is read from).
  void Read(int32_t record, FILE* file, int64_t offset, uint8_t* out);
  // Visits records 0 to count - 1 in order (records the store does not hold as zeros; without
  // the copy, read from `file` at `offset`, the place of record 0, in blocks of growing size),
  // passing over those `skip` names, until the visitor stops on one: its number in
  // `stoppedAt`, or -1 when none stopped it. False when memory ran out (nothing visited).
  template <typename Skip>
  bool Scan(FILE* file, int64_t offset, int32_t count, const Skip& skip, Visitor& visitor,
            int32_t* stoppedAt);
  // What a scan of views does with each record; true stops it.
  class ViewVisitor {
   public:
    virtual bool Visit(int32_t record, const WDB_RecordView& view) = 0;

   protected:
    ~ViewVisitor() = default;
  };
  // As Scan, but each record is handed over as a view of its fields where they lie, so a scan
  // that only tests fields decodes nothing.
  template <typename Skip>
  bool ScanViews(FILE* file, int64_t offset, int32_t count, const Skip& skip, ViewVisitor& visitor,
                 int32_t* stoppedAt);

  // Writes `bytes` (a whole record) at `offset` of `file` as record `record`, which is one the
  // store holds or Count() (an addition). False, the copy unchanged, when the write failed or
  // no memory was left for the copy (the file untouched then).
  [[nodiscard]] bool Write(int32_t record, FILE* file, int64_t offset, const uint8_t* bytes);
  // As Write, but into the copy only: for records known to be in the file already (a journal of
  // the derived cache replays them). False, the copy unchanged, without the copy or memory.
  [[nodiscard]] bool Set(int32_t record, FILE* file, int64_t offset, const uint8_t* bytes);
  // Forgets the last record (an addition taken back); nothing without records.
  void DropLast();
  // After a rewrite: keeps the records whose `dropped` entry is 0, renumbered in order.
  void Keep(const std::vector<uint8_t>& dropped);

  // For the derived cache: whether the store keeps the copy, and its records as encoded, in
  // order (records of cache blocks not checked yet are checked first, from `file` with record 0
  // at `offset`).
  bool KeepsCopy() const { return keepCopy_; }
  template <typename Each>
  void ForEachEncoded(FILE* file, int64_t offset, const Each& each) {
    for (int32_t record = 0; record < count_; record++) {
      const uint8_t* at = Record(record, file, offset);
      each(at, EncodedSize(at));
    }
  }
  // Records a cache checks together.
  static constexpr int32_t kCheckedBlock = 512;
  // Takes the `size` encoded bytes at `bytes` (as ForEachEncoded gave them, kept alive and
  // unchanged by `owner`; the store never writes to them) holding `count` records as its whole
  // contents: record i at `offsets[i]` (count + 1 offsets, the last one `size`), each block of
  // kCheckedBlock records with the checksum of its bytes in `sums`. A block is checked when one
  // of its records is first read; a block that fails is read from the file. A block's sum is
  // the keyed hash under `key` of its number (WDB_KeyedHash::AddNumber) and then its bytes, so
  // only the writer of the cache, who holds the key, can make one that holds. False, the store
  // empty, when the offsets or sums do not fit.
  bool Adopt(std::shared_ptr<const void> owner, const uint8_t* bytes, size_t size, int32_t count,
             std::vector<uint32_t> offsets, std::vector<uint64_t> sums, const WDB_HashKey& key);

  // For the cache's journal: `bytes` (a whole record) in the store's compact encoding, appended
  // to `out`; and back, the whole record (recordSize bytes into `out`) of the `size` encoded
  // bytes at `at`, false when they are not exactly one record of this layout. The layout must
  // be described (as any read of the table does).
  void AppendEncoded(const uint8_t* bytes, std::vector<uint8_t>* out) const;
  [[nodiscard]] bool DecodeWhole(const uint8_t* at, size_t size, uint8_t* out) const;

  // Test seam: whether stores described from now on keep the copy (true unless set).
  static void UseCopy(bool keep);

 private:
  friend class WDB_RecordView;
  struct Segment {
    bool text = false;  // a text field, stored without its trailing zero bytes
    int32_t offset = 0;
    int32_t width = 0;
  };
  // Where a field lies in an encoded record: its segment and its offset within it.
  struct FieldPlace {
    int32_t segment = -1;
    int32_t within = 0;
  };
  // Finds the segments of the encoded record at `at` for the view.
  void Place(const uint8_t* at);

  bool VisitRange(const uint8_t* block, int32_t first, int32_t n, Visitor* visitor);
  // Record `record` as encoded, its cache block checked first (record 0 of `file` at `offset`).
  const uint8_t* Record(int32_t record, FILE* file, int64_t offset);
  // Checks a block of adopted records against its checksum and layout; a block that fails is
  // read from `file` and encoded anew.
  void CheckBlock(int32_t block, FILE* file, int64_t offset);
  // True when the bytes [at, end) are exactly one record of this layout.
  bool IsRecord(const uint8_t* at, const uint8_t* end) const;
  size_t EncodedBound() const;
  // Encodes `bytes` at `at` (EncodedBound() bytes free there); the bytes used.
  size_t Encode(const uint8_t* bytes, uint8_t* at) const;
  size_t EncodedSize(const uint8_t* at) const;
  // Decodes the record at `at` into `out`. With `lengths` (the stored length of each text
  // segment decoded into `out` before), only the bytes whose length changed are cleared.
  void Decode(const uint8_t* at, uint8_t* out, int32_t* lengths = nullptr) const;
  // Decodes into the scan buffer, writing only what differs in length from the record before.
  void DecodeIntoScan(const uint8_t* at);
  // Room for one encoded record in the arena: its start, or null when no memory is left.
  uint8_t* Reserve(size_t bytes);
  void Take(size_t bytes) { used_ += bytes; }
  bool Append(const uint8_t* bytes);
  // Write and Set: the file is written first when `toFile`.
  bool Put(int32_t record, FILE* file, int64_t offset, const uint8_t* bytes, bool toFile);
  bool ScanFile(FILE* file, int64_t offset, int32_t count, Visitor& visitor, int32_t* stoppedAt);
  // Visits record `record` of a scan from the copy (zeros past what it holds).
  bool VisitCopy(int32_t record, FILE* file, int64_t offset, Visitor& visitor);
  void Clear();
  void Repack();

  std::vector<Segment> segments_;
  int32_t recordSize_ = 0;
  bool keepCopy_ = true;
  int32_t count_ = 0;
  std::vector<const uint8_t*> records_;  // encoded records by number (with the copy)
  std::vector<std::unique_ptr<uint8_t[]>> chunks_;
  // Adopted bytes, read-only, alive until a repack copies them out.
  std::shared_ptr<const void> adopted_;
  const uint8_t* adoptedBegin_ = nullptr;
  const uint8_t* adoptedEnd_ = nullptr;
  int32_t adoptedCount_ = 0;              // records adopted, checked by block before use
  std::vector<uint32_t> adoptedOffsets_;  // where each adopted record begins
  std::vector<uint64_t> blockSums_;
  WDB_HashKey blockKey_;
  std::vector<uint8_t> blockChecked_;
  size_t chunkBytes_ = 0;                   // size of the last chunk
  size_t used_ = 0;                         // bytes used in the last chunk
  size_t liveBytes_ = 0;                    // encoded bytes of the records held
  size_t deadBytes_ = 0;                    // encoded bytes no record refers to any more
  std::vector<FieldPlace> fieldPlaces_;     // by field index
  std::vector<const uint8_t*> viewStarts_;  // where each segment of the viewed record starts
  std::vector<uint32_t> viewLengths_;       // and the stored length of each text segment
  std::vector<uint8_t> viewNotAscii_;       // and whether a byte of it is not ASCII
  std::vector<uint8_t> scan_;               // the record a scan visits
  std::vector<int32_t> scanLengths_;        // stored length of each text segment in scan_
};

// The view's accessors are inline: a scan calls them for every field it tests.
inline const uint8_t* WDB_RecordView::FieldBytes(const WDB_Field& field) const {
  if (full_ != nullptr) return full_ + field.offset;
  const auto& place = store_->fieldPlaces_[static_cast<size_t>(field.index)];
  return store_->viewStarts_[static_cast<size_t>(place.segment)] + place.within;
}

inline const char* WDB_RecordView::TextBytes(const WDB_Field& field, size_t* length) const {
  if (full_ != nullptr) return WDB_FieldText(field, full_, length);
  const auto& place = store_->fieldPlaces_[static_cast<size_t>(field.index)];
  *length = store_->viewLengths_[static_cast<size_t>(place.segment)];
  return reinterpret_cast<const char*>(store_->viewStarts_[static_cast<size_t>(place.segment)]);
}

inline bool WDB_RecordView::TextIsAscii(const WDB_Field& field) const {
  if (full_ != nullptr) return FullTextIsAscii(field);
  const auto& place = store_->fieldPlaces_[static_cast<size_t>(field.index)];
  return store_->viewNotAscii_[static_cast<size_t>(place.segment)] == 0;
}

template <typename Skip>
bool WDB_RecordStore::Scan(FILE* file, int64_t offset, int32_t count, const Skip& skip,
                           Visitor& visitor, int32_t* stoppedAt) {
  *stoppedAt = -1;
  if (!keepCopy_) {
    class Skipping : public Visitor {
     public:
      Skipping(const Skip& s, Visitor& v) : skip_(s), visitor_(v) {}
      bool Visit(int32_t record, const uint8_t* bytes) override {
        return !skip_(record) && visitor_.Visit(record, bytes);
      }

     private:
      const Skip& skip_;
      Visitor& visitor_;
    } skipping(skip, visitor);
    return ScanFile(file, offset, count, skipping, stoppedAt);
  }
  for (int32_t record = 0; record < count; record++) {
    if (skip(record)) continue;
    if (VisitCopy(record, file, offset, visitor)) {
      *stoppedAt = record;
      return true;
    }
  }
  return true;
}

template <typename Skip>
bool WDB_RecordStore::ScanViews(FILE* file, int64_t offset, int32_t count, const Skip& skip,
                                ViewVisitor& visitor, int32_t* stoppedAt) {
  *stoppedAt = -1;
  if (!keepCopy_) {
    class Whole : public Visitor {
     public:
      Whole(const Skip& s, ViewVisitor& v) : skip_(s), visitor_(v) {}
      bool Visit(int32_t record, const uint8_t* bytes) override {
        return !skip_(record) && visitor_.Visit(record, WDB_RecordView::Full(bytes));
      }

     private:
      const Skip& skip_;
      ViewVisitor& visitor_;
    } whole(skip, visitor);
    return ScanFile(file, offset, count, whole, stoppedAt);
  }
  WDB_RecordView encoded;
  encoded.store_ = this;
  for (int32_t record = 0; record < count; record++) {
    if (skip(record)) continue;
    bool stop;
    if (record < count_) {
      Place(Record(record, file, offset));
      stop = visitor.Visit(record, encoded);
    } else {
      std::fill(scan_.begin(), scan_.end(), 0);  // a record the store does not hold reads as zeros
      std::fill(scanLengths_.begin(), scanLengths_.end(), 0);
      stop = visitor.Visit(record, WDB_RecordView::Full(scan_.data()));
    }
    if (stop) {
      *stoppedAt = record;
      return true;
    }
  }
  return true;
}

// The facade's song searches: by query terms (a query of one nameless term is a free-text
// search), counting by query, by free text over seven fields, and the most-played songs, the
// first and third also as streaming visits, and a counted, paged search that reads whole only the
// songs of its page. Each holds the library lock for its whole run, transfer or visit of the
// results included; a search by terms takes it again for a free-text marker. Listed results are
// new lists the caller gives back; a visit builds no list, only the record numbers of what it
// selects, and hands out one working song.

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/LibraryLock.h"
#include "library/MVRENG_CMervale.h"
#include "library/TableAccess.h"
#include "platform/AsciiCase.h"
#include "platform/Log.h"
#include "platform/TextFolding.h"
#include "schema/LibraryTables.h"

namespace {

// The fields a free text is looked for in, in this order; the count leaves out "Genre".
constexpr const char* kTextFields[] = {"Title",    "Album",   "Artist", "TrackName",
                                       "FilePath", "Comment", "Genre"};
constexpr int kTextFieldCount = 7;
constexpr int kCountedTextFields = 6;

// opContains terms, one per field, each with its own copy of one text; deleted with the object.
class TextTerms {
 public:
  // The first `fieldCount` fields of kTextFields, the term on "Genre" with `genreLinks` when
  // given. Complete() tells whether every term was made.
  TextTerms(const char* text, int fieldCount, const WDB_TextLinks* genreLinks = nullptr) {
    terms_.Reserve(fieldCount);
    for (int i = 0; i < fieldCount; i++) {
      WDB_Query* term = WDB_Query::Text(kTextFields[i], opContains, text);
      if (term != nullptr && genreLinks != nullptr && std::strcmp(kTextFields[i], "Genre") == 0) {
        term->links = *genreLinks;
      }
      if (term == nullptr || !terms_.Add(term)) {
        delete term;
        complete_ = false;
        return;
      }
    }
  }
  ~TextTerms() {
    for (int32_t i = 0; i < terms_.count; i++) delete terms_.items[i];
  }
  TextTerms(const TextTerms&) = delete;
  TextTerms& operator=(const TextTerms&) = delete;

  bool Complete() const { return complete_; }
  VXList<WDB_Query*>* List() { return &terms_; }

 private:
  VXList<WDB_Query*> terms_;
  bool complete_ = true;
};

// True when `query` is a free-text marker: exactly one term, nameless, found by name (-1). Its
// search text goes into `text`: the term's text, or the decimal text of its number.
bool FreeTextMarker(const VXList<WDB_Query*>& query, std::string& text) {
  if (query.count != 1 || query.items[0] == nullptr) return false;
  const WDB_Query& term = *query.items[0];
  if (term.fieldName[0] != '\0' || term.fieldIndex != -1) return false;
  if (term.isString) {
    text = term.value.text == nullptr ? "" : term.value.text;
  } else {
    text = std::to_string(term.value.number);
  }
  return true;
}

// The record numbers, in table order, of the songs in which `text` occurs in one of the first
// `fieldCount` fields of kTextFields. False when the terms or the numbers found no memory.
bool SelectByText(CTSongs* table, const char* text, int fieldCount, VXList<int32_t>* numbers,
                  const WDB_TextLinks* genreLinks = nullptr) {
  TextTerms terms(text == nullptr ? "" : text, fieldCount, genreLinks);
  return terms.Complete() && table->RunQuery(terms.List(), nullptr, numbers);
}

// Moves `table` to each record of `numbers` in turn and hands the song there to `visitor`, one
// working song for all, until the visitor stops. False, nothing visited, when no memory was left
// for the working song.
bool VisitRecords(CTSongs* table, const VXList<int32_t>& numbers,
                  MVRENG_CMervale::SongVisitor& visitor) {
  std::unique_ptr<TMVR_Song> working(new (std::nothrow) TMVR_Song());
  if (working == nullptr) return false;
  for (int32_t i = 0; i < numbers.count; i++) {
    (void)table->MoveTo(numbers.items[i]);  // a number a query gave: the move cannot fail
    table->XferReadToSong(*working);        // as the move has just read it
    if (!visitor.Visit(*working)) break;
  }
  return true;
}

// Copies each song it visits into a new list made room for up front.
class SongCollector : public MVRENG_CMervale::SongVisitor {
 public:
  // Makes the list with room for `count` songs; false when no memory was left.
  bool Start(int32_t count) {
    list_.reset(new (std::nothrow) VXList<TMVR_Song>());
    return list_ != nullptr && list_->Reserve(count);
  }
  bool Visit(const TMVR_Song& song) override {
    complete_ = list_->Add(song);
    return complete_;
  }
  // The list, now the caller's; null when a song found no room.
  VXList<TMVR_Song>* Release() { return complete_ ? list_.release() : nullptr; }

 private:
  std::unique_ptr<VXList<TMVR_Song>> list_;
  bool complete_ = true;
};

// A new list with a copy of each song whose record number is in `numbers`, in that order. Null
// when no memory is left.
VXList<TMVR_Song>* TransferSongs(CTSongs* table, const VXList<int32_t>& numbers) {
  SongCollector collector;
  if (!collector.Start(numbers.count) || !VisitRecords(table, numbers, collector)) return nullptr;
  return collector.Release();
}

// One song of a paged search: its record, its sort key (a folded text, or a number) and the
// keys that order songs whose sort keys are equal (an artist's albums and their tracks).
struct PageEntry {
  int32_t record = 0;
  int64_t number = 0;
  std::string text;
  std::string ties;
};

// One field of a paged search's order, read from a record where it lies as the song would carry
// it: a text folded for matching (accents with their letters), a genre by its folded name, or a
// number.
class PageField {
 public:
  // False when the table has no field `name`, or none a link of `links` names.
  bool Bind(CTSongs* table, const char* name, const WDB_TextLinks& links = {}) {
    const int32_t index = table->FindField(name);
    if (index < 0) return false;
    field_ = table->fields.items[index];
    links_.clear();
    for (const WDB_TextLink& link : links) {
      const int32_t linked = table->FindField(link.fieldName);
      if (linked < 0 || link.names == nullptr) return false;
      links_.push_back({table->fields.items[linked], link.names});
    }
    genre_ = std::strcmp(name, "Genre") == 0;
    text_ = field_->type == WDB_TYPE_STRING || genre_;
    trimmed_ = std::strcmp(name, "Artist") == 0 || std::strcmp(name, "Album") == 0;
    unsigned_ = std::strcmp(name, "FileSize") == 0;
    return true;
  }
  bool text() const { return text_; }

  // The folded text of `view`'s field (a text or a genre) into `folded` (its room reused).
  void ReadText(const WDB_RecordView& view, std::string* folded) const {
    for (const Link& link : links_) {
      const int32_t value = WDB_FieldNumberAt(*link.field, view.FieldBytes(*link.field));
      const auto name = link.names->find(value);
      if (name != link.names->end() && !name->second.empty()) {
        return platform::FoldForMatching(name->second.data(), name->second.size(), folded);
      }
    }
    if (genre_) {
      const char* name = GenreName(WDB_FieldNumberAt(*field_, view.FieldBytes(*field_)));
      return platform::FoldForMatching(name, std::strlen(name), folded);
    }
    size_t length = 0;
    const char* text = view.Text(*field_, &length);
    // As the transfer copies it: leading blanks dropped where it trims, and at most the song's
    // array less its terminating NUL from the start of the field.
    size_t start = 0;
    while (trimmed_ && start < length &&
           (text[start] == ' ' || text[start] == '\t' || text[start] == '\n')) {
      start++;
    }
    const size_t width = static_cast<size_t>(std::max(field_->width, 0));
    const size_t taken = std::max<size_t>(start, 1);
    const size_t room = width > taken ? width - taken : 0;
    const size_t kept = std::min(length - start, room);
    if (!view.TextIsAscii(*field_)) return platform::FoldForMatching(text + start, kept, folded);
    // ASCII folds to its letters lowered, in the room the key had.
    folded->assign(text + start, kept);
    for (char& c : *folded) c = platform::AsciiLower(c);
  }

  // The number of `view`'s field (not a text).
  int64_t ReadNumber(const WDB_RecordView& view) const {
    const int32_t number = WDB_FieldNumberAt(*field_, view.FieldBytes(*field_));
    return unsigned_ ? static_cast<int64_t>(static_cast<uint32_t>(number)) : number;
  }

 private:
  // A link of the order bound to the table's number field.
  struct Link {
    const WDB_Field* field;
    std::shared_ptr<const WDB_LinkedNames> names;
  };
  const WDB_Field* field_ = nullptr;
  std::vector<Link> links_;
  bool genre_ = false, text_ = false, trimmed_ = false, unsigned_ = false;
};

// The order of a paged search: its sort field, ascending or descending, and the album order
// below it, always ascending: for an artist its albums, then for an album its discs, then for a
// disc number its tracks, then their files.
class PageKey {
 public:
  // False when the table has no field `name` (or lacks a field the ties or links need).
  bool Bind(CTSongs* table, const MVRENG_CMervale::PageOrder& order) {
    static constexpr const char* kAlbumOrder[] = {"Album", "AutoStartMil", "TrackNum", "FilePath"};
    const char* name = order.field;
    if (!field_.Bind(table, name, order.links)) return false;
    descending_ = order.descending;
    // The album order from the field after the sort field's own place in it ("Artist" above it).
    size_t first = std::size(kAlbumOrder);
    if (std::strcmp(name, "Artist") == 0) first = 0;
    for (size_t i = 0; i + 2 < std::size(kAlbumOrder); i++) {
      if (std::strcmp(name, kAlbumOrder[i]) == 0) first = i + 1;
    }
    ties_.assign(std::size(kAlbumOrder) - first, PageField());
    for (size_t i = 0; i < ties_.size(); i++) {
      if (!ties_[i].Bind(table, kAlbumOrder[first + i])) return false;
    }
    return true;
  }

  // The keys of `view` into `entry` (their room reused).
  void Read(const WDB_RecordView& view, PageEntry* entry) const {
    if (field_.text()) {
      field_.ReadText(view, &entry->text);
    } else {
      entry->number = field_.ReadNumber(view);
    }
    entry->ties.clear();
    for (const PageField& tie : ties_) {
      if (tie.text()) {
        tie.ReadText(view, &scratch_);
        entry->ties.append(scratch_).push_back('\0');  // folded text holds no NUL
        continue;
      }
      // Big-endian and offset to unsigned, so the bytes compare as the numbers do.
      const uint32_t number = static_cast<uint32_t>(tie.ReadNumber(view) + 0x80000000LL);
      for (int shift = 24; shift >= 0; shift -= 8) {
        entry->ties.push_back(static_cast<char>((number >> shift) & 0xff));
      }
    }
  }

  // Whether `a` comes before `b`: its key first in the order, then the ties, equal keys by
  // record number.
  bool Before(const PageEntry& a, const PageEntry& b) const {
    const int order = field_.text() ? a.text.compare(b.text)
                                    : (a.number < b.number   ? -1
                                       : a.number > b.number ? 1
                                                             : 0);
    if (order != 0) return descending_ ? order > 0 : order < 0;
    const int ties = a.ties.compare(b.ties);
    if (ties != 0) return ties < 0;
    return a.record < b.record;
  }

 private:
  PageField field_;
  std::vector<PageField> ties_;  // the album order's fields below the sort field
  bool descending_ = false;
  mutable std::string scratch_;  // a tie's folded text, on the way into the ties
};

// The songs of a paged search as its table query hands them over, in table order: counts them
// and keeps the records at places `offset` to `offset + limit - 1` of the order. In table order
// those are the matches at these places; in the order of a key, each match's key is read where
// it lies and the best `offset + limit` are kept in a heap whose top is the last of them.
class PageSelection : public WDB_RecordStore::ViewVisitor {
 public:
  // `key` null: table order. `matches` bounds the number of matches (the table's records).
  PageSelection(const PageKey* key, size_t offset, size_t limit, size_t matches)
      : key_(key), offset_(offset), end_(offset + limit) {
    if (key_ != nullptr) heap_.reserve(std::min(end_, matches));
  }

  bool Visit(int32_t record, const WDB_RecordView& view) override {
    const size_t place = count_++;
    if (key_ == nullptr) {
      if (place >= offset_ && place < end_) records_.push_back(record);
      return false;
    }
    if (end_ == 0) return false;
    candidate_.record = record;
    key_->Read(view, &candidate_);
    const auto before = [this](const PageEntry& a, const PageEntry& b) {
      return key_->Before(a, b);
    };
    if (heap_.size() < end_) {
      heap_.push_back(std::move(candidate_));
      std::push_heap(heap_.begin(), heap_.end(), before);
    } else if (before(candidate_, heap_.front())) {
      std::pop_heap(heap_.begin(), heap_.end(), before);
      std::swap(heap_.back(), candidate_);
      std::push_heap(heap_.begin(), heap_.end(), before);
    }
    return false;
  }

  // The number of matches handed over.
  size_t Count() const { return count_; }
  // The page's records, in order, into `page`; the heap is used up. False when no memory was
  // left.
  bool TakePage(VXList<int32_t>* page) {
    if (key_ != nullptr) {
      std::sort_heap(heap_.begin(), heap_.end(),
                     [this](const PageEntry& a, const PageEntry& b) { return key_->Before(a, b); });
      for (size_t i = offset_; i < heap_.size(); i++) records_.push_back(heap_[i].record);
    }
    for (int32_t record : records_) {
      if (!page->Add(record)) return false;
    }
    return true;
  }

 private:
  const PageKey* key_;
  size_t offset_, end_;
  size_t count_ = 0;
  std::vector<int32_t> records_;  // the page, in table order or once taken
  PageEntry candidate_;
  std::vector<PageEntry> heap_;
};

// Hands `selection` the songs that satisfy every term of `query` and, with a `text`, contain it
// in one of the fields FindSongsByText looks in, in table order, in one pass of the table query.
// False when no memory was left.
bool SelectForPage(CTSongs* table, VXList<WDB_Query*>& query, const char* text,
                   const WDB_TextLinks* genreLinks, PageSelection& selection) {
  if (text == nullptr) return table->VisitQuery(nullptr, &query, selection);
  TextTerms terms(text, kTextFieldCount, genreLinks);
  return terms.Complete() && table->VisitQuery(terms.List(), &query, selection);
}

// One favourites entry: a song's identifier and play count.
struct Favourite {
  int32_t songID;
  int32_t plays;
};

// The field `name` of `table` when its width is `width`, as the sized binding of a member of that
// size requires; null otherwise (the member would not follow the record then).
const WDB_Field* BoundField(CTSongs* table, const char* name, size_t width) {
  const int32_t index = table->FindField(name);
  if (index < 0) return nullptr;
  const WDB_Field* field = table->fields.items[index];
  return static_cast<size_t>(field->width) == width ? field : nullptr;
}

// Takes one entry from each non-deleted record in table order, straight from the stored bytes,
// and leaves the table as the walk with MoveFirst and MoveNext does. False, nothing taken, when
// the identifier or play count would not bind or no memory was left for the scan; the caller
// walks the table then.
bool CollectFavourites(CTSongs* table, std::vector<Favourite>& entries) {
  const WDB_Field* id = BoundField(table, "SongID", sizeof(table->SongID));
  const WDB_Field* plays = BoundField(table, "Plays", sizeof(table->Plays));
  if (id == nullptr || plays == nullptr) return false;
  class Collect : public WDB_RecordStore::ViewVisitor {
   public:
    Collect(const WDB_Field& id, const WDB_Field& plays, std::vector<Favourite>& entries)
        : id_(id), plays_(plays), entries_(entries) {}
    bool Visit(int32_t, const WDB_RecordView& view) override {
      Favourite entry;
      std::memcpy(&entry.songID, view.FieldBytes(id_), sizeof(entry.songID));
      std::memcpy(&entry.plays, view.FieldBytes(plays_), sizeof(entry.plays));
      entries_.push_back(entry);
      return false;
    }

   private:
    const WDB_Field& id_;
    const WDB_Field& plays_;
    std::vector<Favourite>& entries_;
  } collect(*id, *plays, entries);
  return table->ScanFields(collect);
}

// Puts the `limit` entries with the most plays first, in the order the full exchange sort (for
// each i, for each later j, swap when j has more plays than i) gives them. Pass i of that sort
// settles position i for good, so only the first `limit` passes run: O(limit x n).
void SortLeadingFavourites(std::vector<Favourite>& entries, size_t limit) {
  size_t n = entries.size();
  for (size_t i = 0; i < limit && i + 1 < n; i++) {
    for (size_t j = i + 1; j < n; j++) {
      if (entries[j].plays > entries[i].plays) std::swap(entries[i], entries[j]);
    }
  }
}

// Whether `path` begins with `folder`, letters A to Z compared without regard to case.
bool PathUnderFolder(const char* path, const char* folder, size_t folderLength) {
  return platform::AsciiEqualNoCase(path, folder, folderLength);
}

}  // namespace

VXList<TMVR_Song>* MVRENG_CMervale::FindSongsBySQL(VXList<WDB_Query*>& query) {
  LockGuard guard(*this);
  std::string text;
  if (FreeTextMarker(query, text)) return FindSongsByText(text.c_str());
  CTSongs* table = SongTableOrLog(database, "CMervale::FindSongsBySQL");
  VXList<int32_t> numbers;
  if (table == nullptr || !table->RunQuery(nullptr, &query, &numbers)) return nullptr;
  return TransferSongs(table, numbers);
}

bool MVRENG_CMervale::VisitSongsBySQL(VXList<WDB_Query*>& query, SongVisitor& visitor) {
  LockGuard guard(*this);
  std::string text;
  if (FreeTextMarker(query, text)) return VisitSongsByText(text.c_str(), visitor);
  CTSongs* table = SongTableOrLog(database, "CMervale::FindSongsBySQL");
  VXList<int32_t> numbers;
  if (table == nullptr || !table->RunQuery(nullptr, &query, &numbers)) return false;
  return VisitRecords(table, numbers, visitor);
}

int32_t MVRENG_CMervale::GetSongCount(VXList<WDB_Query*>& query) {
  LockGuard guard(*this);
  CTSongs* table = SongTableOrLog(database, "CMervale::GetSongCount");
  if (table == nullptr) return 0;
  VXList<int32_t> numbers;
  std::string text;
  if (FreeTextMarker(query, text)) {
    if (!SelectByText(table, text.c_str(), kCountedTextFields, &numbers)) return 0;
  } else if (!table->RunQuery(nullptr, &query, &numbers)) {
    return 0;
  }
  return numbers.count;
}

VXList<TMVR_Song>* MVRENG_CMervale::FindSongsByText(const char* text) {
  LockGuard guard(*this);
  CTSongs* table = SongTableOrLog(database, "CMervale::FindSongsByText");
  VXList<int32_t> numbers;
  if (table == nullptr || !SelectByText(table, text, kTextFieldCount, &numbers)) return nullptr;
  return TransferSongs(table, numbers);
}

bool MVRENG_CMervale::VisitSongPage(VXList<WDB_Query*>& query, const char* text,
                                    const PageOrder& order, int32_t offset, int32_t limit,
                                    SongVisitor& visitor, int32_t& total,
                                    const WDB_TextLinks* genreLinks) {
  LockGuard guard(*this);
  total = 0;
  CTSongs* table = SongTableOrLog(database, "CMervale::VisitSongPage");
  if (table == nullptr || offset < 0 || limit < 0) return false;
  PageKey key;
  const bool sorted = order.field != nullptr && order.field[0] != '\0';
  if (sorted && !key.Bind(table, order)) {
    Log("CMervale::VisitSongPage - Field not found!");
    return false;
  }
  if (!sorted && query.count == 0 && text == nullptr && table->deleted.count == 0) {
    // Every song in table order, no record deleted: the page is known without a scan.
    VXList<int32_t> page;
    const int32_t records = table->recordCount;
    for (int32_t record = offset; record < records && record - offset < limit; record++) {
      if (!page.Add(record)) return false;
    }
    if (!VisitRecords(table, page, visitor)) return false;
    total = records;
    return true;
  }
  PageSelection selection(sorted ? &key : nullptr, static_cast<size_t>(offset),
                          static_cast<size_t>(limit), static_cast<size_t>(table->recordCount));
  VXList<int32_t> page;
  if (!SelectForPage(table, query, text, genreLinks, selection) || !selection.TakePage(&page) ||
      !VisitRecords(table, page, visitor)) {
    return false;
  }
  total = static_cast<int32_t>(selection.Count());
  return true;
}

bool MVRENG_CMervale::VisitSongsByText(const char* text, SongVisitor& visitor,
                                       const WDB_TextLinks* genreLinks) {
  LockGuard guard(*this);
  CTSongs* table = SongTableOrLog(database, "CMervale::FindSongsByText");
  VXList<int32_t> numbers;
  if (table == nullptr || !SelectByText(table, text, kTextFieldCount, &numbers, genreLinks)) {
    return false;
  }
  return VisitRecords(table, numbers, visitor);
}

VXList<TMVR_Song>* MVRENG_CMervale::FindSongsByFaves(int maxSongs) {
  LockGuard guard(*this);
  CTSongs* table = SongTableOrLog(database, "CMervale::FindSongsByFaves");
  if (table == nullptr) return nullptr;
  if (table->recordCount == 0) {
    Log("CMervale::FindSongsByFaves - Song not found");
    return nullptr;
  }
  std::vector<Favourite> entries;
  entries.reserve(static_cast<size_t>(table->recordCount));
  if (!CollectFavourites(table, entries)) {
    for (bool on = table->MoveFirst(nullptr, false); on; on = table->MoveNext(nullptr, false)) {
      entries.push_back({table->SongID, table->Plays});
    }
  }
  size_t limit = maxSongs <= 0 ? 0 : std::min(static_cast<size_t>(maxSongs), entries.size());
  SortLeadingFavourites(entries, limit);

  std::unique_ptr<VXList<TMVR_Song>> result(new (std::nothrow) VXList<TMVR_Song>());
  if (result == nullptr || !result->Reserve(static_cast<int32_t>(limit))) return nullptr;
  auto working = std::make_unique<TMVR_Song>();
  for (size_t i = 0; i < limit; i++) {
    if (!table->SeekLong("SongID", entries[i].songID)) continue;
    table->XferToSong(*working);
    if (!result->Add(*working)) return nullptr;
  }
  return result.release();
}

bool MVRENG_CMervale::VisitSongsUnderFolder(const char* folder, SongVisitor& visitor) {
  LockGuard guard(*this);
  CTSongs* table = SongTableOrLog(database, "CMervale::VisitSongsUnderFolder");
  VXList<WDB_Query*> all;
  VXList<int32_t> numbers;
  if (table == nullptr || !table->RunQuery(nullptr, &all, &numbers)) return false;
  std::unique_ptr<TMVR_Song> working(new (std::nothrow) TMVR_Song());
  if (working == nullptr) return false;
  const char* prefix = folder == nullptr ? "" : folder;
  const size_t prefixLength = std::strlen(prefix);
  if (prefixLength >= sizeof(table->FilePath)) return true;  // no stored path is that long
  for (int32_t i = 0; i < numbers.count; i++) {
    (void)table->MoveTo(numbers.items[i]);  // a number a query gave: the move cannot fail
    if (!PathUnderFolder(table->FilePath, prefix, prefixLength)) continue;
    table->XferToSong(*working);
    if (!visitor.Visit(*working)) break;
  }
  return true;
}

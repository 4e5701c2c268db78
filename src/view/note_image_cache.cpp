#include "view/note_image_cache.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "audio/engine_activity.h"
#include "audio/playback_commands.h"
#include "document/harmonic_record.h"
#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "document/note_harmonics.h"
#include "document/note_list.h"
#include "document/note_record.h"
#include "document/panes_hooks.h"
#include "document/rip_list.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "editing/note_adjustments.h"
#include "notes/instrument_catalogue.h"
#include "notes/instrument_commands.h"
#include "platform/engine_locks.h"
#include "theory/notation_refs.h"
#include "view/view_clock.h"

size_t NoteImageMemoryBound = kNoteImageMemoryBound;
float NotePeakLevel = 0.0f;
float PercussionPeakLevel = 0.0f;
float HarmonicPeakLevel = 0.0f;
float PercussionHarmonicPeakLevel = 0.0f;

bool PrepareNoteImageCopy(HarmonicRecord* source, std::unique_ptr<HarmonicRecord>& copy, const NoteCopyWork& work,
                          float secondsPerFrame)
{
  std::unique_ptr<HarmonicRecord> duplicate = DuplicateForNoteCopy(*source, work);
  if (!duplicate) return false;
  const TrackRecord* track = TrackAt(-1);
  const float trackSecondsPerFrame = track != nullptr ? static_cast<float>(track->secondsPerFrame) : 0.0f;
  FinishNoteCopy(source, *duplicate, work, secondsPerFrame, trackSecondsPerFrame, nullptr, 0);
  copy = std::move(duplicate);
  return true;
}

NoteImageCopyMaker MakeNoteImageCopy = PrepareNoteImageCopy;

namespace {

// Record flag bits the image carries.
constexpr uint16_t kEchoBits = 0x8a;

// A quiet note during timeline playback: mean level below this share of
// the peak of its kind.
constexpr double kQuietShare = 0.025;

// Percussion above this frequency at its first frame gets no harmonic rows;
// it is also where percussion moves to the top of the pitch band.
constexpr double kPercussionHighFrequency = 3000.0;

// A harmonic row is shown when its level passes this at some frame.
constexpr float kRowLevelFloor = 64.0f;

std::vector<std::unique_ptr<NoteImage>>& imageList()
{
  static std::vector<std::unique_ptr<NoteImage>> list;
  return list;
}

// What the listed images hold, and how many images were made.
size_t ListedBytes = 0;
uint64_t ImagesMade = 0;
uint64_t UseFrame = 1;  // images marked with it were drawn in the current frame

template <typename T>
size_t ArrayBytes(const std::vector<T>& array)
{
  return array.capacity() * sizeof(T);
}

size_t BytesOf(const PixelColumns& pixels)
{
  return ArrayBytes(pixels.starts) + ArrayBytes(pixels.imageColumns) + ArrayBytes(pixels.pitchLog) +
         ArrayBytes(pixels.colours) + ArrayBytes(pixels.levels) + ArrayBytes(pixels.pans) + ArrayBytes(pixels.overlapMarks) +
         ArrayBytes(pixels.harmonicPitchLog) + ArrayBytes(pixels.harmonicLevels);
}

size_t BytesOf(const NoteImage& image)
{
  return sizeof(NoteImage) + ArrayBytes(image.pitchLog) + ArrayBytes(image.harmonicPitchLog) +
         ArrayBytes(image.colours) + ArrayBytes(image.levels) + ArrayBytes(image.harmonicLevels) +
         ArrayBytes(image.rowPeaks) + ArrayBytes(image.pans) + ArrayBytes(image.overlapMarks) + image.animationCount * sizeof(NoteAnimation) +
         BytesOf(image.pixelColumns);
}

bool IsTemporary(const NoteImage& image) { return (image.flags & kImageTemporary) != 0; }

// What images are looked up by. The drawing pass looks up every visible note
// several times a frame, so a linear search of the full list would dominate
// the frame; the list keeps a hashed index of its images by this key.
struct ImageSearchKey {
  const HarmonicRecord* record;
  int32_t key;
  bool temporary;
  bool operator==(const ImageSearchKey&) const = default;
};

struct ImageSearchKeyHash {
  size_t operator()(const ImageSearchKey& k) const
  {
    size_t h = std::hash<const HarmonicRecord*>{}(k.record);
    h ^= std::hash<int32_t>{}(k.key) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h * 2 + (k.temporary ? 1 : 0);
  }
};

ImageSearchKey SearchKeyOf(const NoteImage& image) { return {image.record, image.key, IsTemporary(image)}; }

// Per key, the images that have it, in list order.
using ImageIndex = std::unordered_map<ImageSearchKey, std::vector<NoteImage*>, ImageSearchKeyHash>;

ImageIndex& imageIndex()
{
  static ImageIndex index;
  return index;
}

// Takes the image out of the index and the memory count, as it leaves the
// list.
void Unindex(const NoteImage& image)
{
  ListedBytes -= image.bytes;
  auto& index = imageIndex();
  const auto at = index.find(SearchKeyOf(image));
  if (at == index.end()) return;
  std::erase(at->second, &image);
  if (at->second.empty()) index.erase(at);
}

void NumberImagesFrom(size_t first)
{
  auto& list = imageList();
  for (size_t i = first; i < list.size(); ++i) list[i]->listIndex = static_cast<int32_t>(i);
}

// Removes the images the predicate picks, keeping the index and positions
// (in the same walk: a frame's end walks the whole list).
template <typename Pick>
void RemoveImagesIf(Pick pick)
{
  auto& list = imageList();
  size_t kept = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (pick(*list[i])) {
      Unindex(*list[i]);
      list[i].reset();
      continue;
    }
    if (kept != i) {
      list[kept] = std::move(list[i]);
      list[kept]->listIndex = static_cast<int32_t>(kept);
    }
    ++kept;
  }
  list.resize(kept);
}

double LogOrMinusOne(double frequency) { return frequency > 0.0 ? std::log(frequency) : -1.0; }

HarmonicRecord* RowRecord(const NoteRecord& note, int32_t row)
{
  return row == 0 ? note.analysis.get() : nullptr;
}

bool IsPlaceholder(const NoteImage& image) { return image.audibility == kPlaceholder; }
// The first image before `end` with the key and record (and the temporary
// bit when asked), as an index; -1 when none.
int32_t FindOlderImage(int32_t end, const HarmonicRecord* record, int32_t key, bool temporary)
{
  const auto& index = imageIndex();
  const auto at = index.find({record, key, temporary});
  if (at == index.end()) return -1;
  for (const NoteImage* image : at->second) {
    if (image->listIndex < end) return image->listIndex;
  }
  return -1;
}

// Copy mode 5 for the current RipCut of a highlighted entry, else 1.
int32_t ImageCopyMode()
{
  RipList& list = ripList();
  if (!list.IsValid(list.current)) return kCopyForNoteImage;
  RipListEntry& entry = list.entries[static_cast<size_t>(list.current)];
  const bool ripCutCurrent = CurrentRipCutOf(entry) != nullptr;
  return (entry.flags & kRipEntryHighlighted) != 0 && ripCutCurrent ? kCopyForRipCutImage : kCopyForNoteImage;
}

// Whether a note is too quiet to draw during whole-track timeline playback:
// its mean summed level over its frames against the peak of its kind.
bool IsQuietDuringTimeline(const HarmonicRecord& record)
{
  const float peak = IsPercussionRecord(record) ? PercussionPeakLevel : NotePeakLevel;
  if (peak <= 0.0f) return false;
  double sum = 0.0;
  for (int32_t f = record.firstFrame; f <= record.endFrame; ++f) sum += SumNoteAmplitudes(&record, f, -1, 0, 0, nullptr);
  const double mean = sum / (static_cast<double>(record.endFrame) - record.firstFrame + 1.0);
  return mean / peak < kQuietShare;
}

// With a gain, layer 0 of every harmonic takes the sum of its layers times
// the gain and the other layers fall silent. Computed in floating point and
// stored saturated, so that loud notes and large gains keep their peak
// instead of wrapping.
void ApplyImageGain(HarmonicRecord& copy, int8_t gainDb)
{
  const double factor = DbToFactor(gainDb);
  for (int32_t h = 0; h < copy.harmonicCount; ++h) {
    for (int32_t f = copy.firstFrame; f < copy.endFrame; ++f) {
      const double sum = WVGetHarmonicLevel(&copy, static_cast<uint32_t>(h), f, -1);
      WVSetNoteAmplitude(&copy, h, f, 0, static_cast<float>(sum * factor));
      for (int32_t l = 1; l < copy.layerCounts[h]; ++l) WVSetNoteAmplitude(&copy, h, f, l, 0.0f);
    }
  }
}

uint8_t ImageFlags(const HarmonicRecord& record, bool temporary)
{
  uint8_t flags = 0;
  if ((record.flags & kHarmonicPercussion) != 0) flags |= kImagePercussion;
  if ((record.flags & kHarmonyBits) != 0) flags |= kImageHarmony;
  if ((record.flags & kEchoBits) != 0) flags |= kImageEcho;
  if (temporary) flags |= kImageTemporary;
  if (HasFrameQuantize(&record)) flags |= kImageQuantized;
  return flags;
}

// The harmonic rows an image shows: from the top harmonic down, the first
// that stays below the band's upper frequency at every frame of the record
// and passes the level floor at some frame sets the count; at least one.
// Percussion adds a row above its top; percussion that starts high shows
// none.
uint8_t HarmonicRowCount(const HarmonicRecord& record, const HarmonicRecord& copy, bool percussion)
{
  if (percussion && WVGetHarmonicFrequency(&copy, 0, copy.firstFrame, -1) > kPercussionHighFrequency) return 0;
  const float upper = static_cast<float>(AnalysisTiming.pitchAxisHigh);
  int32_t rows = 1;
  for (int32_t h = record.harmonicCount - 1; h >= 1; --h) {
    bool belowBand = true;
    bool audible = false;
    for (int32_t f = record.firstFrame; f < record.endFrame && belowBand; ++f) {
      belowBand = WVGetHarmonicFrequency(&record, static_cast<uint32_t>(h), f, 0) < upper;
      audible = audible || WVGetHarmonicLevel(&record, static_cast<uint32_t>(h), f, -1) > kRowLevelFloor;
    }
    if (belowBand && audible) {
      rows = h + 1;
      break;
    }
  }
  return static_cast<uint8_t>(percussion ? rows + 1 : rows);
}

// Half the rate of analysis frames of the current Rip, in Hz: how far the
// extra percussion row lies above the row below it. 0 for a Rip without a
// frame length (an old or damaged file).
double PercussionRowOffset()
{
  const TrackRecord* track = TrackAt(-1);
  if (track == nullptr || track->frameLength <= 0) return 0.0;
  return static_cast<double>(track->waveFormat.sampleRate) / (2.0 * track->frameLength);
}

RGBColor ColumnColour(const NoteImage& image, const HarmonicRecord& copy, int32_t frame,
                      const NoteImageRequest& request, bool busy, RGBColor instrumentColour)
{
  if (request.replacement != nullptr) return *request.replacement;
  if (busy && (image.flags & kImagePercussion) != 0) return MakeRGBColor(255, 255, 255);
  if (busy) return NoteDisplayColour(&copy, frame);
  return instrumentColour;
}

// What digesting a working copy reads beyond the copy and its record: read
// on the walk's thread, so that the digests may run on others.
struct DigestSettings {
  bool busy = false;  // the engine is busy: columns take the note's own colours
  double percussionRowOffset = 0.0;
};

DigestSettings CurrentDigestSettings() { return {IsEngineBusy(), PercussionRowOffset()}; }

// The per-column digest of the note from the working copy.
void FillColumns(NoteImage& image, const HarmonicRecord& copy, const NoteImageRequest& request, bool busy,
                 RGBColor instrumentColour)
{
  const auto columns = static_cast<size_t>(image.columnCount);
  image.pitchLog.resize(columns);
  image.colours.resize(columns);
  image.levels.resize(columns);
  image.pans.resize(columns);
  image.overlapMarks.assign(columns, 0);
  const bool percussion = (image.flags & kImagePercussion) != 0;
  for (size_t c = 0; c < columns; ++c) {
    const int32_t frame = copy.firstFrame + static_cast<int32_t>(c);
    image.levels[c] = SumNoteAmplitudes(&copy, frame, -1, 0, 0, nullptr);
    const double frequency = percussion ? PercussionDisplayFrequency(&copy, frame) : NoteFrequencyAtFrame(&copy, frame);
    image.pitchLog[c] = LogOrMinusOne(frequency);
    image.pans[c] = static_cast<int8_t>(GetNotePanAtFrame(&copy, frame) / 256);
    image.colours[c] = ColumnColour(image, copy, frame, request, busy, instrumentColour);
  }
}

// The harmonic rows, read from the note's own record through the clamping
// reads, so that a working copy longer than the record reads nothing past
// it. Percussion rows stay at their first column's pitch; the extra row
// lies the frame-rate offset above the row below it, silent.
void FillRows(NoteImage& image, const HarmonicRecord& record, double percussionRowOffset)
{
  const int32_t rows = image.rowCount;
  const int32_t columns = image.columnCount;
  image.harmonicPitchLog.assign(static_cast<size_t>(rows) * static_cast<size_t>(columns), -1.0);
  image.harmonicLevels.assign(static_cast<size_t>(rows) * static_cast<size_t>(columns), 0.0f);
  const bool percussion = (image.flags & kImagePercussion) != 0;
  const double offset = percussion ? percussionRowOffset : 0.0;
  for (int32_t c = 0; c < columns; ++c) {
    const int32_t frame = image.rowsFrame + c;
    for (int32_t r = 0; r < rows; ++r) {
      const size_t at = static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(c);
      if (percussion && r == rows - 1) {
        const double below = WVGetHarmonicFrequency(&record, static_cast<uint32_t>(r - 1), frame, 0);
        image.harmonicPitchLog[at] = LogOrMinusOne(below + offset);
        continue;
      }
      image.harmonicLevels[at] = WVGetHarmonicLevel(&record, static_cast<uint32_t>(r), frame, -1);
      if (percussion && c > 0) {
        image.harmonicPitchLog[at] = image.harmonicPitchLog[at - 1];
      } else {
        image.harmonicPitchLog[at] = LogOrMinusOne(WVGetHarmonicFrequency(&record, static_cast<uint32_t>(r), frame, 0));
      }
    }
  }
}

// The columns that frames firstFrame to endFrame fall in.
int32_t FramedColumns(const NoteImage& image)
{
  if (image.endFrame < image.firstFrame) return 0;
  return std::min(image.columnCount, (image.endFrame - image.firstFrame) / std::max(image.frameStep, 1) + 1);
}

// The highest level of each column's harmonic rows, as the rows would hold
// them (the extra percussion row is silent), read from the record: the
// visible peaks need them for every image, the rows themselves only a few.
void FillRowPeaks(NoteImage& image, const HarmonicRecord& record)
{
  const bool percussion = (image.flags & kImagePercussion) != 0;
  const int32_t voiced = percussion ? image.rowCount - 1 : image.rowCount;
  if (image.rowCount == 0) return;
  image.rowPeaks.assign(static_cast<size_t>(image.columnCount), 0.0f);
  for (int32_t c = 0; c < image.columnCount; ++c) {
    float peak = voiced < image.rowCount ? 0.0f : std::numeric_limits<float>::lowest();
    for (int32_t r = 0; r < voiced; ++r) {
      peak = std::max(peak, WVGetHarmonicLevel(&record, static_cast<uint32_t>(r), image.rowsFrame + c, -1));
    }
    image.rowPeaks[static_cast<size_t>(c)] = peak;
  }
}

void SetLevelPeaks(NoteImage& image)
{
  const int32_t columns = FramedColumns(image);
  for (int32_t c = 0; c < columns; ++c) {
    image.levelPeak = std::max(image.levelPeak, image.levels[static_cast<size_t>(c)]);
    if (image.rowCount > 0) image.harmonicLevelPeak = std::max(image.harmonicLevelPeak, image.rowPeaks[static_cast<size_t>(c)]);
  }
}

NoteImage& AppendImage(std::unique_ptr<NoteImage> image)
{
  auto& list = imageList();
  image->bytes = BytesOf(*image);
  ListedBytes += image->bytes;
  image->listIndex = static_cast<int32_t>(list.size());
  imageIndex()[SearchKeyOf(*image)].push_back(image.get());
  list.push_back(std::move(image));
  return *list.back();
}

// Whether the image fits within the memory bound, counting the older image
// it replaces as gone; when it does not, the images not drawn in this frame
// (and without items) go, oldest first, until it does.
bool MakeRoomFor(const NoteImage& image)
{
  const int32_t older = FindOlderImage(NoteImageCount(), image.record, image.key, IsTemporary(image));
  const size_t freed = older >= 0 ? NoteImageAt(older).bytes : 0;
  const auto fits = [&image, freed] { return ListedBytes - freed + image.bytes <= NoteImageMemoryBound; };
  if (fits()) return true;
  RemoveImagesIf([&fits, &image](const NoteImage& listed) {
    const bool spare = IsNoteImageUsed(listed) || listed.animationCount > 0 ||
                       (listed.record == image.record && listed.key == image.key);
    return !spare && !fits();
  });
  return fits();
}

NoteImage* AppendPlaceholder(HarmonicRecord* record, int32_t key)
{
  auto placeholder = std::make_unique<NoteImage>();
  placeholder->serial = ++ImagesMade;
  placeholder->key = key;
  placeholder->record = record;
  placeholder->noteId = record->noteId;  // so that clearing the note's images finds it too
  placeholder->audibility = kPlaceholder;
  const int32_t older = FindOlderImage(NoteImageCount(), record, key, false);
  NoteImage& added = AppendImage(std::move(placeholder));
  if (older >= 0) RemoveNoteImageAt(older);
  return &added;
}

// Replaces the first older image of the same key, record and temporary
// bit: its items go on in the new image.
void ReplaceOlderImage(NoteImage& image)
{
  const int32_t newIndex = NoteImageCount() - 1;
  const int32_t older = FindOlderImage(newIndex, image.record, image.key, IsTemporary(image));
  if (older < 0) return;
  NoteImage& previous = NoteImageAt(older);
  for (int32_t i = 0; i < previous.animationCount; ++i) AppendNoteAnimation(image, *previous.animations[i]);
  RemoveNoteImageAt(older);
}

void RenderAgainIfImaged(const NoteRecord& note)
{
  if (FindNoteImage(note, 0) != nullptr) RenderNoteRowImage(note, 0, false);
}

// Frame weight near the edges of the visible range: rising from 0 over the
// first third, falling to 0 over the last.
double EdgeWeight(int32_t frame, int32_t first, int32_t last, int32_t third, double thirdLength)
{
  double weight = 1.0;
  if (frame < first + third) weight *= thirdLength > 0.0 ? std::max((frame - first) / thirdLength, 0.0) : 0.0;
  if (frame > last - third) weight *= thirdLength > 0.0 ? std::max((last - frame) / thirdLength, 0.0) : 0.0;
  return weight;
}

bool InMiddleThird(const NoteImage& image, int32_t first, int32_t last, int32_t third)
{
  return image.firstFrame >= first + third && image.endFrame <= last - third;
}

// Inside the middle of the range every frame counts whole.
void MeasureMiddleImage(const NoteImage& image)
{
  const bool percussion = (image.flags & kImagePercussion) != 0;
  float& peak = percussion ? PercussionPeakLevel : NotePeakLevel;
  float& harmonicPeak = percussion ? PercussionHarmonicPeakLevel : HarmonicPeakLevel;
  peak = std::max(peak, image.levelPeak);
  harmonicPeak = std::max(harmonicPeak, image.harmonicLevelPeak);
}

// An image reaching into the first or last third: its frames weighed one by
// one, unless even its loudest frame at the largest weight any of them gets
// (at the frame nearest the middle: the weight only rises toward it) stays
// within the peaks found so far.
void MeasureEdgeImage(const NoteImage& image, int32_t first, int32_t last, int32_t third, double thirdLength)
{
  const bool percussion = (image.flags & kImagePercussion) != 0;
  float& peak = percussion ? PercussionPeakLevel : NotePeakLevel;
  float& harmonicPeak = percussion ? PercussionHarmonicPeakLevel : HarmonicPeakLevel;
  // Frames outside the range weigh 0, so only the overlap is walked.
  const int32_t from = std::max(image.firstFrame, first);
  const int32_t to = std::min(image.endFrame, last);
  const double most = EdgeWeight(std::clamp(first + third, from, to), first, last, third, thirdLength);
  if (static_cast<float>(image.levelPeak * most) <= peak &&
      static_cast<float>(image.harmonicLevelPeak * most) <= harmonicPeak) {
    return;
  }
  for (int32_t f = from; f <= to; ++f) {
    const int32_t c = (f - image.firstFrame) / image.frameStep;
    if (c < 0 || c >= image.columnCount) continue;
    const double w = EdgeWeight(f, first, last, third, thirdLength);
    peak = std::max(peak, static_cast<float>(image.levels[static_cast<size_t>(c)] * w));
    // The weight is never negative: the highest row weighed is the highest weighed row.
    if (image.rowCount > 0) {
      harmonicPeak = std::max(harmonicPeak, static_cast<float>(image.rowPeaks[static_cast<size_t>(c)] * w));
    }
  }
}

int32_t ImageKey(const HarmonicRecord& record, const NoteImageRequest& request)
{
  return request.key == -1 ? record.analysisSetId : request.key;
}

// During whole-track timeline playback a quiet note gets a placeholder.
bool TakesPlaceholder(const HarmonicRecord& record, const NoteImageRequest& request)
{
  return request.playing && !request.selectionOnly && !request.temporary &&
         document::panesHooks().IsTimelineActive() && IsQuietDuringTimeline(record);
}

// What an image's working copy involves, decided where the editing state
// may be read.
NoteCopyWork ImageCopyWork(const HarmonicRecord& record, int32_t copyMode)
{
  return WorkOfNoteCopy(record, copyMode, false, false, -1);
}

// The working copy an image is digested from, its gain applied; none when
// it cannot be made. Any thread.
std::unique_ptr<HarmonicRecord> WorkingCopy(HarmonicRecord* record, const NoteImageRequest& request,
                                            const NoteCopyWork& work)
{
  std::unique_ptr<HarmonicRecord> copy;
  if (!MakeNoteImageCopy(record, copy, work, request.secondsPerFrame) || !copy) return nullptr;
  if (request.gainDb != 0) ApplyImageGain(*copy, request.gainDb);
  return copy;
}

// The image of the record from its working copy, without a serial. Reads
// only the copy, the record and what it is given, and changes nothing
// shared: several run at once.
std::unique_ptr<NoteImage> DigestImage(const NoteImageOrder& order, const HarmonicRecord& copy,
                                       RGBColor instrumentColour, const DigestSettings& settings)
{
  HarmonicRecord& record = *order.record;
  const NoteImageRequest& request = order.request;
  auto image = std::make_unique<NoteImage>();
  image->record = &record;
  image->key = ImageKey(record, request);
  image->noteId = record.noteId;
  image->flags = ImageFlags(record, request.temporary);
  const int32_t base = request.temporary ? 0 : order.startFrame;
  image->firstFrame = base + copy.firstFrame;
  image->endFrame = base + copy.endFrame;
  image->columnCount = std::max(copy.endFrame - copy.firstFrame + 1, 1);
  const uint16_t instrument = record.candidates[0].instrument;
  image->instrument = instrument == kNoInstrument ? 0 : instrument;
  image->rowCount = HarmonicRowCount(record, copy, (image->flags & kImagePercussion) != 0);
  image->rowsFrame = copy.firstFrame;
  FillColumns(*image, copy, request, settings.busy, instrumentColour);
  FillRowPeaks(*image, record);
  // Percussion draws its rows in every frame; a substitute record may go
  // before its image does.
  if ((image->flags & (kImagePercussion | kImageTemporary)) != 0) FillRows(*image, record, settings.percussionRowOffset);
  SetLevelPeaks(*image);
  image->bytes = BytesOf(*image);
  return image;
}

// Lists a made image: room made for it within the bound, the older image of
// its kind replaced. None when it finds no room.
NoteImage* ListImage(std::unique_ptr<NoteImage> made)
{
  if (made == nullptr || !MakeRoomFor(*made)) return nullptr;
  NoteImage& added = AppendImage(std::move(made));
  ReplaceOlderImage(added);
  return &added;
}

// An ordered image on its way: what its working copy involves, then its
// digest.
struct PendingImage {
  const NoteImageOrder* order = nullptr;
  bool placeholder = false;
  NoteCopyWork copyWork;
  RGBColor instrumentColour{};
  std::unique_ptr<NoteImage> image;
  bool digested = false;
};

// At most this many images a thread are ordered ahead of their listing, so
// that later images reuse the memory of earlier ones.
constexpr size_t kImagesAheadPerThread = 64;
// A helper thread for every this many images: fewer are made on the
// calling thread alone (a scroll brings a few new notes a frame).
constexpr size_t kImagesPerHelper = 32;
// The images are handed to the digesting threads this many at a time: each
// hand-over may wake a thread, a call to the system that costs the calling
// thread more than deciding the work of a copy.
constexpr size_t kImagesAHandOver = 8;

// The ordered images on their way through the threads: the calling thread
// decides what their working copies involve in order and lists the digests
// in order; any thread makes the copy and the digest of the next image
// nobody has taken yet. No thread waits for another except for the one
// image it needs next, and the helpers are not waited for at the end: on a
// busy machine a helper may start only after the work is done, and then
// finds none. What they share outlives the call
// for them; they touch the images only while some are left to take.
class DigestLine {
 public:
  DigestLine(std::vector<PendingImage>& pending, const DigestSettings& settings, size_t helpers)
      : shared_(std::make_shared<Shared>(pending, settings, kImagesAheadPerThread * (helpers + 1)))
  {
    try {
      for (size_t i = 0; i < helpers; ++i) std::thread(Help, shared_).detach();
    } catch (const std::system_error&) {
      // No more threads now: those started and this one do the work.
    }
  }
  ~DigestLine()
  {
    {
      const std::lock_guard hold(shared_->mutex);
      shared_->closed = true;
    }
    shared_->ready.notify_all();
  }
  DigestLine(const DigestLine&) = delete;
  DigestLine& operator=(const DigestLine&) = delete;

  // Decides the copies' work and lists the images, in order.
  template <typename DecideCopy, typename List>
  void Run(DecideCopy decideCopy, List list)
  {
    Shared& line = *shared_;
    std::vector<PendingImage>& pending = line.pending;
    for (size_t listed = 0; listed < pending.size();) {
      const size_t room = std::min(pending.size(), listed + line.window);
      if (line.decided < room) {
        // Read without the lock: only this thread changes it.
        const size_t end = std::min(room, line.decided + kImagesAHandOver);
        for (size_t at = line.decided; at < end; ++at) decideCopy(pending[at]);
        const std::lock_guard hold(line.mutex);
        line.decided = end;
        line.ready.notify_one();
        continue;
      }
      if (!DigestOneOrWaitFor(line, listed)) continue;
      list(pending[listed]);
      ++listed;
    }
  }

 private:
  struct Shared {
    Shared(std::vector<PendingImage>& images, const DigestSettings& digest, size_t ahead)
        : pending(images), settings(digest), window(ahead)
    {
    }
    std::vector<PendingImage>& pending;
    const DigestSettings settings;
    const size_t window;
    std::mutex mutex;
    std::condition_variable ready;  // an image to digest, or the line closed
    std::condition_variable done;   // a digest ended
    size_t decided = 0;
    size_t taken = 0;
    bool closed = false;
  };

  // Whether the image at `at` is digested; if not, digests the next image
  // nobody has taken, or, with none left, waits for a digest to end.
  static bool DigestOneOrWaitFor(Shared& line, size_t at)
  {
    std::unique_lock hold(line.mutex);
    if (line.pending[at].digested) return true;
    if (line.taken < line.decided) {
      const size_t mine = line.taken++;
      hold.unlock();
      Digest(line, mine);
      return false;
    }
    line.done.wait(hold, [&line, at] { return line.pending[at].digested; });
    return true;
  }

  static void Help(const std::shared_ptr<Shared>& shared)
  {
    Shared& line = *shared;
    std::unique_lock hold(line.mutex);
    while (true) {
      line.ready.wait(hold, [&line] { return line.taken < line.decided || line.closed; });
      if (line.taken >= line.decided) return;
      const size_t mine = line.taken++;
      hold.unlock();
      Digest(line, mine);
      hold.lock();
    }
  }

  static void Digest(Shared& line, size_t at)
  {
    PendingImage& pending = line.pending[at];
    std::unique_ptr<NoteImage> image;
    if (!pending.placeholder) {
      const NoteImageOrder& order = *pending.order;
      const std::unique_ptr<HarmonicRecord> copy = WorkingCopy(order.record, order.request, pending.copyWork);
      if (copy != nullptr) image = DigestImage(order, *copy, pending.instrumentColour, line.settings);
    }
    {
      const std::lock_guard hold(line.mutex);
      pending.image = std::move(image);
      pending.digested = true;
    }
    line.done.notify_all();
  }

  std::shared_ptr<Shared> shared_;
};

}  // namespace

// --- The list ---------------------------------------------------------------------

int32_t NoteImageCount() { return static_cast<int32_t>(imageList().size()); }

NoteImage& NoteImageAt(int32_t index) { return *imageList()[static_cast<size_t>(index)]; }

size_t NoteImageBytes() { return ListedBytes; }

uint64_t NoteImagesMade() { return ImagesMade; }

int32_t NoteImageIndex(const NoteImage& image)
{
  const auto& list = imageList();
  const int32_t at = image.listIndex;
  return at >= 0 && at < NoteImageCount() && list[static_cast<size_t>(at)].get() == &image ? at : -1;
}

// --- Creating images ------------------------------------------------------------

std::unique_ptr<NoteImage> MakeNoteImage(HarmonicRecord* record, int32_t startFrame, const NoteImageRequest& request)
{
  if (record == nullptr) return nullptr;
  const std::unique_ptr<HarmonicRecord> copy = WorkingCopy(record, request, ImageCopyWork(*record, ImageCopyMode()));
  if (copy == nullptr) return nullptr;
  const NoteImageOrder order{record, startFrame, request};
  std::unique_ptr<NoteImage> image =
      DigestImage(order, *copy, TrackInstrumentColour(record->candidates[0].instrument), CurrentDigestSettings());
  image->serial = ++ImagesMade;
  return image;
}

NoteImage* RenderNoteImage(HarmonicRecord* record, int32_t startFrame, const NoteImageRequest& request)
{
  if (record == nullptr) return nullptr;
  if (TakesPlaceholder(*record, request)) return AppendPlaceholder(record, ImageKey(*record, request));
  return ListImage(MakeNoteImage(record, startFrame, request));
}

void RenderNoteImagesTogether(std::span<const NoteImageOrder> orders, int32_t threads)
{
  if (orders.empty()) return;
  std::vector<PendingImage> pending;
  std::unordered_set<ImageSearchKey, ImageSearchKeyHash> ordered;
  for (const NoteImageOrder& order : orders) {
    // A second order for one image: the first one's image serves it.
    if (order.record == nullptr ||
        !ordered.insert({order.record, ImageKey(*order.record, order.request), order.request.temporary}).second) {
      continue;
    }
    PendingImage& image = pending.emplace_back();
    image.order = &order;
    image.placeholder = TakesPlaceholder(*order.record, order.request);
  }
  if (pending.empty()) return;
  const int32_t copyMode = ImageCopyMode();
  const DigestSettings settings = CurrentDigestSettings();
  // The copy keeps the record's instrument.
  const auto decideCopy = [copyMode](PendingImage& image) {
    if (image.placeholder) return;
    const HarmonicRecord& record = *image.order->record;
    image.copyWork = ImageCopyWork(record, copyMode);
    image.instrumentColour = TrackInstrumentColour(record.candidates[0].instrument);
  };
  const auto list = [](PendingImage& image) {
    NoteImage* listed = nullptr;
    if (image.placeholder) {
      listed = AppendPlaceholder(image.order->record, ImageKey(*image.order->record, image.order->request));
    } else if (image.image != nullptr) {
      image.image->serial = ++ImagesMade;
      listed = ListImage(std::move(image.image));
    }
    if (listed != nullptr) MarkNoteImageUsed(*listed);
  };
  const size_t helpers = std::min(static_cast<size_t>(std::max(threads, 1)) - 1, pending.size() / kImagesPerHelper);
  DigestLine line(pending, settings, helpers);
  line.Run(decideCopy, list);
}

int32_t NoteImageThreads()
{
  // Read once: the system is asked through a file, too slow for every frame.
  static const auto threads =
      static_cast<int32_t>(std::clamp(std::thread::hardware_concurrency(), 1u, kMostNoteImageThreads));
  return threads;
}

bool RenderNoteRowImage(const NoteRecord& note, int32_t row, bool takeLock)
{
  HarmonicRecord* record = RowRecord(note, row);
  if (record == nullptr) return false;
  const OptionalImageHold hold(takeLock);
  NoteImageRequest request;
  request.playing = IsWavePlaybackActive(true, nullptr, &request.selectionOnly);
  request.secondsPerFrame = NoteSecondsPerFrame(note, -1);
  return RenderNoteImage(record, SecondsToFrame(-1, note.start), request) != nullptr;
}

NoteImage* FindNoteImage(const NoteRecord& note, int32_t row)
{
  const HarmonicRecord* record = RowRecord(note, row);
  return record != nullptr ? FindRecordImage(record) : nullptr;
}

NoteImage* FindRecordImage(const HarmonicRecord* record)
{
  if (record == nullptr) return nullptr;
  const int32_t at = KeyedNoteImageIndex(record, record->analysisSetId, false);
  return at >= 0 ? &NoteImageAt(at) : nullptr;
}

int32_t KeyedNoteImageIndex(const HarmonicRecord* record, int32_t key, bool temporary)
{
  return FindOlderImage(NoteImageCount(), record, key, temporary);
}

void RenderSelectedNoteImages(bool takeLock)
{
  const OptionalImageHold hold(takeLock);
  const NoteList& selection = NoteSelection();
  for (int32_t i = 0; i < selection.count; ++i) {
    if (const NoteRecord* note = ScoreNote(selection.items[static_cast<size_t>(i)])) RenderAgainIfImaged(*note);
  }
}

void RenderNoteImages(bool takeLock)
{
  const OptionalImageHold hold(takeLock);
  const TrackRecord* track = TrackAt(-1);
  if (track == nullptr) return;
  const NoteArray& notes = track->noteArrays[0];
  for (int32_t i = 0; i < notes.count; ++i) RenderAgainIfImaged(notes.notes[i]);
}

void RefreshSelectedNoteImages()
{
  const MutexHold hold(&NoteImageLock);
  NoteDisplayChangedHook();
  RenderSelectedNoteImages(false);
}

namespace {

// The image columns pixel c stands for, from *first up to *end (at least
// one, none past the image); false when it lies before the image.
bool PixelSpan(const NoteImage& image, std::span<const int32_t> starts, size_t c, int32_t* first, int32_t* end)
{
  *first = std::max(starts[c], 0);
  *end = std::min(std::max(starts[c + 1], starts[c] + 1), image.columnCount);
  return *first < *end;
}

// The loudest voiced column stands for the others; without one, the
// loudest.
size_t StandingColumn(const NoteImage& image, int32_t first, int32_t end)
{
  int32_t loudest = first;
  for (int32_t i = first; i < end; ++i) {
    const auto column = static_cast<size_t>(i);
    const bool voiced = image.pitchLog[column] >= 0.0;
    const bool loudestVoiced = image.pitchLog[static_cast<size_t>(loudest)] >= 0.0;
    if ((voiced && !loudestVoiced) || (voiced == loudestVoiced && image.levels[column] > image.levels[static_cast<size_t>(loudest)])) {
      loudest = i;
    }
  }
  return static_cast<size_t>(loudest);
}

// The harmonic rows of the pixel columns, one pixel after another.
void FillPixelRows(NoteImage& image, PixelColumns& pixels)
{
  AddImageRows(image);
  const std::span<const int32_t> starts = pixels.starts;
  const int32_t rows = image.rowCount;
  const auto count = static_cast<size_t>(pixels.count);
  pixels.harmonicPitchLog.assign(static_cast<size_t>(rows) * count, -1.0);
  pixels.harmonicLevels.assign(static_cast<size_t>(rows) * count, 0.0f);
  for (size_t at = 0; at < count; ++at) {
    int32_t first = 0;
    int32_t end = 0;
    if (!PixelSpan(image, starts, at, &first, &end)) continue;
    const size_t stand = StandingColumn(image, first, end);
    for (int32_t r = 0; r < rows; ++r) {
      const size_t row = static_cast<size_t>(r) * static_cast<size_t>(image.columnCount);
      const size_t pixel = static_cast<size_t>(r) * count + at;
      pixels.harmonicPitchLog[pixel] = image.harmonicPitchLog[row + stand];
      pixels.harmonicLevels[pixel] = *std::max_element(image.harmonicLevels.begin() + static_cast<ptrdiff_t>(row) + first,
                                                       image.harmonicLevels.begin() + static_cast<ptrdiff_t>(row) + end);
    }
  }
  pixels.withRows = true;
}

// The image's memory counted again after its arrays changed.
void CountBytesAgain(NoteImage& image)
{
  const size_t bytes = BytesOf(image);
  if (NoteImageIndex(image) >= 0) ListedBytes = ListedBytes - image.bytes + bytes;
  image.bytes = bytes;
}

// The image's memory counted again after its pixel columns changed; one
// more image made.
void CountPixelColumnsMade(NoteImage& image)
{
  CountBytesAgain(image);
  ++ImagesMade;
}

}  // namespace

void MakePixelColumns(NoteImage& image, float pixelsPerSecond, std::span<const int32_t> starts, bool withRows)
{
  PixelColumns& pixels = image.pixelColumns;
  const int32_t count = starts.empty() ? 0 : static_cast<int32_t>(starts.size()) - 1;
  pixels = {};
  pixels.pixelsPerSecond = pixelsPerSecond;
  pixels.count = count;
  pixels.starts.assign(starts.begin(), starts.end());
  pixels.imageColumns.assign(static_cast<size_t>(count), -1);
  pixels.pitchLog.assign(static_cast<size_t>(count), -1.0);
  pixels.colours.assign(static_cast<size_t>(count), RGBColor{});
  pixels.levels.assign(static_cast<size_t>(count), 0.0f);
  pixels.pans.assign(static_cast<size_t>(count), 0);
  pixels.overlapMarks.assign(static_cast<size_t>(count), 0);
  for (int32_t c = 0; c < count; ++c) {
    const auto at = static_cast<size_t>(c);
    int32_t first = 0;
    int32_t end = 0;
    if (!PixelSpan(image, starts, at, &first, &end)) continue;
    const size_t stand = StandingColumn(image, first, end);
    pixels.imageColumns[at] = first;
    pixels.pitchLog[at] = image.pitchLog[stand];
    pixels.colours[at] = image.colours[stand];
    pixels.pans[at] = image.pans[stand];
    pixels.levels[at] = *std::max_element(image.levels.begin() + first, image.levels.begin() + end);
  }
  if (withRows) FillPixelRows(image, pixels);
  CountPixelColumnsMade(image);
}

void AddPixelRows(NoteImage& image)
{
  FillPixelRows(image, image.pixelColumns);
  CountPixelColumnsMade(image);
}

void AddImageRows(NoteImage& image)
{
  const size_t cells = static_cast<size_t>(image.rowCount) * static_cast<size_t>(image.columnCount);
  if (image.harmonicLevels.size() == cells || image.record == nullptr) return;
  // Only an ordinary note's rows are left out, which have no extra
  // percussion row to place.
  FillRows(image, *image.record, 0.0);
  CountBytesAgain(image);
}

// --- Removing images --------------------------------------------------------------

void ClearNoteImageCache(int32_t key)
{
  const MutexHold hold(&NoteImageLock);
  auto& list = imageList();
  if (key == -1) {
    list.clear();
    imageIndex().clear();
    ListedBytes = 0;
    return;
  }
  const auto noteId = static_cast<uint32_t>(key);
  RemoveImagesIf([noteId](const NoteImage& image) { return image.noteId == noteId; });
}

void RemoveNoteImageAt(int32_t index)
{
  auto& list = imageList();
  if (index < 0 || index >= NoteImageCount()) return;
  Unindex(*list[static_cast<size_t>(index)]);
  list.erase(list.begin() + index);
  NumberImagesFrom(static_cast<size_t>(index));
}

void DropTemporaryNoteImages(bool takeLock)
{
  const OptionalImageHold hold(takeLock);
  RemoveImagesIf([](const NoteImage& image) { return IsTemporary(image); });
}

void ClearNoteImageUseMarks() { ++UseFrame; }

void MarkNoteImageUsed(NoteImage& image) { image.usedInFrame = UseFrame; }

bool IsNoteImageUsed(const NoteImage& image) { return image.usedInFrame == UseFrame; }

void DropUnusedNoteImages(bool playing, bool selectionOnly)
{
  const bool wholeTrack = playing && !selectionOnly;
  RemoveImagesIf([wholeTrack](const NoteImage& image) {
    return !IsNoteImageUsed(image) && (wholeTrack || image.animationCount == 0);
  });
}

void MeasureVisibleNoteLevels(int32_t firstFrame, int32_t lastFrame)
{
  NotePeakLevel = PercussionPeakLevel = HarmonicPeakLevel = PercussionHarmonicPeakLevel = 0.0f;
  const int32_t third = (lastFrame - firstFrame) / 3;
  const double thirdLength = (static_cast<double>(lastFrame) - firstFrame) / 3.0;
  const auto measured = [firstFrame, lastFrame](const NoteImage& image) {
    return !IsPlaceholder(image) && IsNoteImageUsed(image) && image.firstFrame < image.endFrame &&
           image.endFrame >= firstFrame && image.firstFrame <= lastFrame;
  };
  // The middle images first: the peaks they set let most edge images go
  // unwalked. One walk of the list finds both kinds.
  static std::vector<const NoteImage*> edgeImages;
  edgeImages.clear();
  for (const auto& image : imageList()) {
    if (!measured(*image)) continue;
    if (InMiddleThird(*image, firstFrame, lastFrame, third)) {
      MeasureMiddleImage(*image);
    } else {
      edgeImages.push_back(image.get());
    }
  }
  for (const NoteImage* image : edgeImages) MeasureEdgeImage(*image, firstFrame, lastFrame, third, thirdLength);
  if (NotePeakLevel != 0.0f) {
    PercussionHarmonicPeakLevel =
        std::max(PercussionHarmonicPeakLevel, static_cast<float>(NotePeakLevel * DbToFactor(-10)));
    PercussionPeakLevel = std::max(PercussionPeakLevel, NotePeakLevel);
  }
}

double PercussionDisplayFrequency(const HarmonicRecord* record, int32_t frame)
{
  const double f = NoteFrequencyAtFrame(record, frame);
  if (record != nullptr && (record->flags & kHarmonicNoReshape) != 0) return f;
  if (f >= kPercussionHighFrequency) return AnalysisTiming.pitchAxisHigh - (20000.0 - f) * 0.125;
  return f / 640.0 + (AnalysisTiming.pitchAxisLow + 1);
}

bool ExpireNoteAnimations(int32_t index)
{
  if (index < 0 || index >= NoteImageCount()) return false;
  NoteImage& image = NoteImageAt(index);
  if (image.animationCount == 0) return false;  // as most have: the clock is slow to read image by image
  const int32_t now = ViewClockCentiseconds();
  bool fadedOut = false;
  RemoveNoteAnimationsIf(image, [now, &fadedOut](NoteAnimation& item) {
    const int32_t elapsed = ClockElapsed(now, item.start);
    if (elapsed >= (1 << 30) || elapsed < item.duration) return false;  // not started, or running
    if ((item.flags & kAnimationRepeat) != 0) {
      item.start = now;
      return false;
    }
    fadedOut = fadedOut || item.kind == kAnimationFadeOut;
    return true;
  });
  if (fadedOut) RemoveNoteImageAt(index);
  return fadedOut;
}

void MarkNoteImageSelected(const NoteRecord& note, int32_t row, bool selected)
{
  const MutexHold hold(&NoteImageLock);
  NoteImage* image = FindNoteImage(note, row);
  if (image == nullptr) return;
  if (selected) {
    image->flags |= kImageSelected;
  } else {
    image->flags &= static_cast<uint8_t>(~kImageSelected);
  }
}

// --- Items of an image -------------------------------------------------------------

bool AppendNoteAnimation(NoteImage& image, const NoteAnimation& item)
{
  if (image.animationCount >= kMaxNoteAnimations) return false;
  image.animations[image.animationCount++] = std::make_unique<NoteAnimation>(item);
  return true;
}

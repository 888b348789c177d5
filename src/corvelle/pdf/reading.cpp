#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "corvelle/core/error.hpp"
#include "corvelle/core/file.hpp"
#include "corvelle/core/heap.hpp"
#include "corvelle/core/int_cast.hpp"
#include "corvelle/pdf/document.hpp"
#include "corvelle/pdf/drawing.hpp"
#include "corvelle/pdf/isolation.hpp"
#include "corvelle/pdf/page_children.hpp"
#include "corvelle/pdf/page_model.hpp"
#include "corvelle/pdf/pdfium.hpp"
#include "corvelle/pdf/reader.hpp"

// The reading of a document's pages in a child process, and the accounting of the pages left out.
namespace corvelle::pdf::reader {
namespace {

// What the reading children go by in the system's process lists.
constexpr const char* kReadingName = "corvelle-read";

// The children are started at once only when at least this many descriptors are free: while the
// caller loads its models they hold a few in it, and the loading opens a few more at once. Under a
// limit that tight they start when the pages are wanted, as the models need theirs no longer: a
// tight limit costs time, not the run.
constexpr std::size_t kEarlyDescriptors = 16;
// What a child takes in the caller while it starts: the two ends of its pipe or socket.
constexpr std::size_t kChildDescriptors = 2;

static_assert(std::is_trivially_copyable_v<CharBox>, "characters pass between processes as bytes");

// Sends a page read: the page count, the resolution the plan draws it at (0 for none), the page's
// figures, then its characters.
void send_page(const isolation::Sender& out, std::uint32_t count, std::uint32_t dpi,
               const PageModel& model) {
  isolation::Payload payload;
  payload.u32(count).u32(dpi).u32(model.page_index).f32(model.width).f32(model.height);
  payload.f32(model.image_coverage).u64(model.chars.size());
  payload.bytes(model.chars.data(), model.chars.size() * sizeof(CharBox));
  out.send(kRead, std::move(payload));
}

// Hands the drawing child what the plan draws of the first page (a resolution of 0 for nothing):
// it gets ready to draw it at once, and draws it once this child has read the whole document and
// ended. False when it could not be handed over.
bool hand_over(int to, const PageToDraw& first) {
  // Written whole at once: a pipe takes this much in one write.
  return ::write(to, &first, sizeof first) == static_cast<ssize_t>(sizeof first);
}

// Tells the drawing child that this child read the document to its end, so that no other reading
// child follows it.
void read_whole(int to) {
  const char whole = 1;
  while (::write(to, &whole, sizeof whole) < 0 && errno == EINTR) {
  }
}

PageModel page_from(isolation::Cursor& cursor) {
  PageModel model;
  model.page_index = cursor.u32();
  model.width = cursor.f32();
  model.height = cursor.f32();
  model.image_coverage = cursor.f32();
  model.chars.resize(int_cast<std::size_t>(cursor.u64()));
  cursor.bytes(model.chars.data(), model.chars.size() * sizeof(CharBox));
  return model;
}

// The child's work: reads pages from `first` on and sends each one, with what `plan` draws of it
// when there is one. Once it is done with the first page, it hands `drawing` (when it is not -1)
// what the plan draws of it, and says so in a record; once it has read the last page, it tells
// `drawing` so. It ends holding that descriptor, so that the drawing child sees it close when this
// child holds nothing any more.
void read_pages(const std::filesystem::path& path, std::uint32_t first, const DrawPlan& plan,
                int drawing, const isolation::Sender& out) {
  heap::keep_freed_heap();
  try {
    const PdfiumInstance pdfium = init_pdfium();
    const pdfium::Api& api = pdfium.api();
    const Document document(pdfium, path);
    out.send(kOpened, isolation::Payload().u32(page_count(api, document)));
    const auto left_out = [&](std::uint32_t index, std::string_view reason) {
      out.send(kLeftOut,
               isolation::Payload().u32(index).u32(page_count(api, document)).text(reason));
    };
    PageToDraw ahead{0, 0};  // what the plan draws of the first page
    for (std::uint32_t index = first; index < page_count(api, document); ++index) {
      isolation::limit_data_growth(kPageMemory);
      try {
        const std::optional<PageModel> model = read_page(pdfium, document, index);
        if (!model) {
          left_out(index, "");
        } else if (const auto excess = page_bound_excess(model->chars.size(), 0)) {
          left_out(index, *excess);
        } else {
          const std::uint32_t dpi = plan ? plan(*model).value_or(0) : 0;
          if (index == 0) {
            ahead.dpi = dpi;
          }
          send_page(out, page_count(api, document), dpi, *model);
        }
      } catch (const Error& unreadable) {
        left_out(index, unreadable.message());
      }
      if (index == 0 && drawing >= 0 && hand_over(drawing, ahead)) {
        out.send(kHanded, isolation::Payload());
      }
    }
    // Told before the last record, so that the parent never ends this child in between.
    if (drawing >= 0) {
      read_whole(drawing);
    }
    out.send(kDone, isolation::Payload().u32(page_count(api, document)));
  } catch (const Error& error) {
    send_error(out, error);
  }
}

// A child that reads the pages of `path` from page `first` on with `plan`, handing what it draws of
// the first page to `drawing` (-1 for none).
std::unique_ptr<isolation::Child> start_reading(const std::filesystem::path& path,
                                                std::uint32_t first, const DrawPlan& plan,
                                                int drawing = -1) {
  return std::make_unique<isolation::Child>(
      [&path, first, &plan, drawing](const isolation::Sender& out) {
        read_pages(path, first, plan, drawing, out);
      },
      kReadingName);
}

// Why a document gave no page at all, naming the first page that failed and why, when known.
std::string nothing_read(std::uint32_t count, const std::string& first_reason) {
  if (count == 0) {
    return "the document has no pages";
  }
  std::string cause = fmt::format("page 1 of {} could not be loaded", count);
  if (!first_reason.empty()) {
    cause += count == 1 ? ": " + first_reason : " (" + first_reason + ")";
  }
  if (count > 1) {
    cause += ", nor any page after it";
  }
  return cause;
}

// Why a child stopped giving records.
enum class Stop {
  kDocumentRead,  // it read to the end of the document
  kEnded,         // it ended before
  kTimeSpent,     // the pages left out took all the time they may: no further page is started
};

// Where the reading of a document stands, from one child to the next, and the steps that take it
// on. One page that cannot be read must not cost the transactions of the pages after it: it is
// left out, and said so, and the pages keep their own numbers.
class Reading {
 public:
  Reading(const Bounds& bounds, LeftOut& left_out) : bounds_(bounds), left_out_(left_out) {}

  // The page a new child starts at.
  std::uint32_t at() const { return at_; }

  // Takes the records of `child` until it ends, the document is read, or the time is spent. The
  // next record is due within a page's whole time, whatever the pages left out took: that time
  // only decides whether further pages are started. Once the document is read the child is not
  // waited for. Throws the error a child sends.
  Stop take_records(isolation::Child& child) {
    bool read = false;
    for (;;) {
      const auto record = child.next(Clock::now() + bounds_.page_time);
      if (!record) {
        break;
      }
      read = take(*record);
      if (read || left_out_.spent()) {
        break;
      }
    }
    if (read || (opened_ && at_ >= count_)) {
      return Stop::kDocumentRead;  // it may have ended after the last page
    }
    return left_out_.spent() ? Stop::kTimeSpent : Stop::kEnded;
  }

  // After a child ended before the end of the document: the page it was at, or the opening, is
  // read again by a new child, or left out and the reading goes on after it. False when no page is
  // left to read. Throws Error when the document cannot be opened.
  bool after_ending(const isolation::Ending& ending, const std::filesystem::path& path) {
    if (tries_.again(ending)) {
      return true;
    }
    const std::string reason = abnormal_end(ending, bounds_);
    if (!opened_) {
      // Ended before any page: PDFium or the document itself could not be read.
      left_out_.flush();
      throw Error(fmt::format("Failed to load PDF: {}", path.string()), {reason});
    }
    leave_out(at_, reason);
    ++at_;
    if (at_ >= count_) {
      return false;
    }
    if (left_out_.spent()) {
      rest_unread();
      return false;
    }
    return true;
  }

  // Leaves out, unread, the pages from the one the reading is at.
  void rest_unread() { left_out_.rest_unread(at_, count_); }

  // The pages kept, in page order. Throws Error naming the path when there is none: an empty
  // result would pass for a statement without transactions.
  std::vector<PageModel> kept(const std::filesystem::path& path) {
    left_out_.flush();
    if (models_.empty()) {
      throw Error(fmt::format("Failed to load PDF: {}", path.string()),
                  {nothing_read(count_, left_out_.first_reason())});
    }
    return std::move(models_);
  }

  std::uint32_t count() const { return count_; }
  std::vector<PageToDraw> planned() { return std::move(planned_); }

  // What the drawing child started first was handed to draw ahead, the plan's choice for the first
  // page (a resolution of 0 for none), when it is known: when the child that read that page handed
  // it over and the page was kept, as `first`.
  std::optional<PageToDraw> handed(const PageModel& first) const {
    if (!handed_ || first.page_index != 0) {
      return std::nullopt;
    }
    if (!planned_.empty() && planned_.front().page_index == 0) {
      return planned_.front();
    }
    return PageToDraw{0, 0};
  }

 private:
  // Takes one record; true when it says the document is read.
  bool take(const isolation::Record& record) {
    isolation::Cursor cursor(record.payload);
    switch (record.tag) {
      case kOpened:
        count_ = cursor.u32();
        if (!opened_) {
          // The opening is done: the time of the first page counts from now.
          opened_ = true;
          tries_.next();
        }
        return false;
      case kRead: {
        count_ = cursor.u32();
        const std::uint32_t dpi = cursor.u32();
        PageModel model = page_from(cursor);
        at_ = model.page_index + 1;
        if (const auto excess = page_bound_excess(model.chars.size(), held_)) {
          leave_out(model.page_index, *excess);
        } else {
          left_out_.flush();
          held_ += model.chars.size();
          if (dpi != 0) {
            planned_.push_back({model.page_index, dpi});
          }
          models_.push_back(std::move(model));
          tries_.next();
        }
        return false;
      }
      case kLeftOut: {
        const std::uint32_t index = cursor.u32();
        count_ = cursor.u32();
        leave_out(index, cursor.text());
        at_ = index + 1;
        return false;
      }
      case kHanded:
        handed_ = true;
        return false;
      case kDone:
        count_ = cursor.u32();
        return true;
      case kFailed:
        left_out_.flush();
        throw error_from(record.payload);
      default:
        fatal("a reading child sent a record of an unknown kind");
    }
  }

  void leave_out(std::uint32_t index, std::string reason) {
    left_out_.add(index, count_, "loaded", std::move(reason), tries_.took());
    tries_.next();
  }

  const Bounds& bounds_;
  LeftOut& left_out_;
  std::vector<PageModel> models_;    // the pages kept
  std::size_t held_ = 0;             // their characters
  std::uint32_t count_ = 0;          // the document's pages, as last counted
  bool opened_ = false;              // whether a child has opened the document
  std::uint32_t at_ = 0;             // the page being read
  Tries tries_;                      // of that page, or of the opening before it
  std::vector<PageToDraw> planned_;  // the pages kept that the plan draws
  bool handed_ = false;  // whether the drawing child was handed the plan's choice for page 1
};

}  // namespace

std::vector<PageModel> read_page_models(const std::filesystem::path& path) {
  return PageReading(path).models();
}

PageReading::PageReading(std::filesystem::path path, Bounds bounds, DrawPlan plan)
    : path_(std::move(path)),
      bounds_(bounds),
      plan_(std::move(plan)),
      left_out_(std::make_unique<LeftOut>(bounds_)) {
  const std::size_t free = isolation::free_descriptors();
  if (free < kChildDescriptors) {
    // No child could ever start: said before the caller loads anything for nothing.
    throw Error("Failed to start the page reader", {std::strerror(EMFILE)});
  }
  const bool early = free >= kEarlyDescriptors;
  // The first reading child alone holds the end the drawing child is handed the first page
  // through: that child sees it close when the reading child ends.
  std::optional<file::Descriptor> handed;
  if (early) {
    std::array<int, 2> ends{};
    const bool through = plan_ && ::pipe2(ends.data(), O_CLOEXEC) == 0;
    const file::Descriptor hand(through ? ends[1] : -1);
    if (through) {
      handed.emplace(ends[0]);
    }
    try {
      started_ = start_reading(path_, 0, plan_, hand.get());
    } catch (const Error&) {
      // Tried again, and reported, when the pages are wanted.
    }
  }
  drawing_ = std::make_unique<Drawing>(path_, bounds_, *left_out_, early, std::move(handed));
}

PageReading::~PageReading() = default;

std::vector<PageModel> PageReading::models() {
  Reading reading(bounds_, *left_out_);
  for (std::unique_ptr<isolation::Child> child = std::move(started_);; child.reset()) {
    if (!child) {
      child = start_reading(path_, reading.at(), plan_);
    }
    const Stop stop = reading.take_records(*child);
    if (stop == Stop::kDocumentRead) {
      break;
    }
    if (stop == Stop::kTimeSpent) {
      reading.rest_unread();
      break;
    }
    if (!reading.after_ending(child->ending(), path_)) {
      break;
    }
  }
  std::vector<PageModel> models = reading.kept(path_);
  count_ = reading.count();
  drawing_->read(reading.handed(models.front()));
  planned_ = reading.planned();
  return models;
}

}  // namespace corvelle::pdf::reader

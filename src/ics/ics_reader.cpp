/*
 * Turns the text of a feed into an IcsCalendar in two stages. read_ics_calendar cuts the bytes
 * into lines, joins folded lines and passes each logical line to a Reader. The Reader keeps a
 * stack of open components and fills one IcsEvent at a time from each VEVENT placed directly
 * inside a VCALENDAR, moving it into the calendar at END:VEVENT. For each VTIMEZONE it pairs the
 * TZID with the first TZOFFSETTO of a STANDARD block. Texts are unescaped and made valid UTF-8,
 * date values go to the ics_time parsers, and lines, properties or values that cannot be used are
 * dropped.
 */
#include "ics/ics_reader.hpp"

#include <algorithm>

namespace quorvel::ics {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Strips ASCII whitespace from both ends and returns a view into the same bytes.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Removes every leading and trailing double quote, not only one matching pair, so `""x""` becomes
// `x`.
std::string_view strip_quotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

// Reuses the storage of `out`; only ASCII letters change, so UTF-8 bytes pass through untouched.
void upper_into(std::string& out, std::string_view s) {
  out.assign(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
}

bool all_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Texts kept from the feed: folding was undone on bytes, so now make them valid UTF-8.
std::string keep(std::string_view s) { return all_ascii(s) ? std::string(s) : sanitize_utf8(s); }

// Splits at semicolons outside double quotes, so `DTSTART;TZID="A;B";VALUE=DATE` yields TZID=A;B
// and VALUE=DATE. The loop also runs at i == size so that the last piece is handled. The first
// piece is the property name and is skipped.
IcsParams parse_params(std::string_view part) {
  IcsParams params;
  bool quoted = false;
  size_t piece_start = 0;
  bool first = true;
  for (size_t i = 0; i <= part.size(); ++i) {
    if (i < part.size()) {
      if (part[i] == '"') quoted = !quoted;
      if (part[i] != ';' || quoted) continue;
    }
    std::string_view piece = part.substr(piece_start, i - piece_start);
    piece_start = i + 1;
    if (first) {  // the property name
      first = false;
      continue;
    }
    size_t eq = piece.find('=');
    // Pieces without '=' are ignored. Names are trimmed and upper-cased so that later lookups such
    // as "TZID" match in any case. Values are trimmed and then unquoted.
    if (eq == std::string_view::npos) continue;
    std::string name;
    upper_into(name, trim(piece.substr(0, eq)));
    params.set(std::move(name), std::string(strip_quotes(trim(piece.substr(eq + 1)))));
  }
  return params;
}

// Takes logical lines in file order. stack_ holds the upper-cased names of open components, and
// only VEVENT, VTIMEZONE and STANDARD lines change the result.
class Reader {
 public:
  void line(std::string_view text) {
    // The name-and-parameters part ends at the first colon outside double quotes.
    bool quoted = false;
    size_t colon = std::string_view::npos;
    size_t name_end = std::string_view::npos;
    // name_end marks the first unquoted semicolon before the colon, so `DTSTART;TZID=X:v` gives
    // the name DTSTART, the head `DTSTART;TZID=X` and the value `v`.
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c == '"') quoted = !quoted;
      else if (!quoted && c == ':') {
        colon = i;
        break;
      } else if (!quoted && c == ';' && name_end == std::string_view::npos) {
        name_end = i;
      }
    }
    // A line with no unquoted colon has no value and is dropped.
    if (colon == std::string_view::npos) return;
    std::string_view head = text.substr(0, colon);
    std::string_view value = text.substr(colon + 1);
    upper_into(name_, trim(head.substr(0, std::min(name_end, head.size()))));

    if (name_ == "BEGIN") return begin(trim(value));
    if (name_ == "END") return end(trim(value));
    if (stack_.empty()) return;
    const std::string& inner = stack_.back();
    // Only the innermost component counts, so the properties of a VALARM nested in a VEVENT do not
    // reach the event.
    if (inner == "VEVENT") {
      // event_ is empty for a VEVENT that is not directly inside a VCALENDAR, so such an event is
      // read but not kept.
      if (event_) property(head, value);
    } else if (inner == "VTIMEZONE") {
      if (name_ == "TZID") pending_tzid_ = std::string(trim(value));
    } else if (inner == "STANDARD") {
      // Only the first TZOFFSETTO inside the current VTIMEZONE is kept. DAYLIGHT blocks are not
      // read.
      if (name_ == "TZOFFSETTO" && !pending_offset_) pending_offset_ = parse_ics_utc_offset(value);
    }
  }

  // Moves the calendar out, so call this once, after the last line.
  IcsCalendar finish() { return std::move(out_); }

 private:
  // Unknown components are pushed as well, so that their END lines pop the matching level.
  // Starting a VTIMEZONE clears whatever an earlier one left pending.
  void begin(std::string_view component) {
    upper_into(component_, component);
    if (component_ == "VEVENT") {
      if (!stack_.empty() && stack_.back() == "VCALENDAR") event_.emplace();
    } else if (component_ == "VTIMEZONE") {
      pending_tzid_.reset();
      pending_offset_.reset();
    }
    stack_.push_back(component_);
  }

  void end(std::string_view component) {
    upper_into(component_, component);
    if (component_ == "VEVENT") {
      if (event_) {
        out_.events.push_back(std::move(*event_));
        event_.reset();
      }
    } else if (component_ == "VTIMEZONE") {
      // A zone is recorded only when it has both a TZID and a parsed offset. A later VTIMEZONE
      // with the same TZID overwrites the earlier one.
      if (pending_tzid_ && pending_offset_) out_.vtimezone_offsets[*pending_tzid_] = *pending_offset_;
      pending_tzid_.reset();
      pending_offset_.reset();
    }
    // Pops one level whatever name the END line carries.
    if (!stack_.empty()) stack_.pop_back();
  }

  // A repeated property overwrites the earlier value. RRULE, RDATE and EXDATE accumulate instead,
  // and for the conference URL the first one seen wins. Parameters are parsed only for the date
  // properties.
  void property(std::string_view head, std::string_view value) {
    IcsEvent& e = *event_;
    const std::string& n = name_;
    if (n == "UID") e.uid = keep(trim(value));
    else if (n == "SUMMARY") e.summary = std::string(trim(unescape_ics_text(value)));
    else if (n == "LOCATION") e.location = unescape_ics_text(value);
    else if (n == "DESCRIPTION") e.description = unescape_ics_text(value);
    else if (n == "URL") e.url = keep(trim(value));
    else if (n == "DTSTART") e.dtstart = parse_ics_date_value(value, parse_params(head));
    else if (n == "DTEND") e.dtend = parse_ics_date_value(value, parse_params(head));
    else if (n == "RECURRENCE-ID") e.recurrence_id = parse_ics_date_value(value, parse_params(head));
    else if (n == "DURATION") e.duration = parse_ics_duration(value);
    else if (n == "RRULE") e.rrules.push_back(keep(trim(value)));
    else if (n == "RDATE") append(e.rdates, parse_ics_date_list(value, parse_params(head)));
    else if (n == "EXDATE") append(e.exdates, parse_ics_date_list(value, parse_params(head)));
    else if (n == "STATUS") e.cancelled = is_cancelled_status(trim(value));
    else if (n == "CONFERENCE" || n == "X-GOOGLE-CONFERENCE" || n == "X-MICROSOFT-ONLINEMEETINGURL" ||
             n == "X-MICROSOFT-SKYPETEAMSMEETINGURL") {
      if (!e.conference_url) e.conference_url = keep(trim(value));
    }
  }

  static void append(std::vector<IcsTimeValue>& to, std::vector<IcsTimeValue> from) {
    for (auto& v : from) to.push_back(std::move(v));
  }

  IcsCalendar out_;
  std::vector<std::string> stack_;
  std::optional<IcsEvent> event_;
  std::optional<std::string> pending_tzid_;
  std::optional<std::int32_t> pending_offset_;
  std::string name_;       // scratch: the current property name, upper-cased
  std::string component_;  // scratch: the component a BEGIN or END line names
};

}  // namespace

// Lines end at LF, and a CR just before it is removed. `current` views the caller's text, so
// nothing is copied unless a line is folded.
IcsCalendar read_ics_calendar(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  Reader reader;
  // The logical line being collected: a view into the text, or `folded` once a continuation
  // has been appended to it.
  std::string_view current;
  bool have_current = false;
  bool is_folded = false;
  std::string folded;
  auto flush = [&] {
    if (have_current) reader.line(is_folded ? std::string_view(folded) : current);
    have_current = false;
    is_folded = false;
  };
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t stop = nl == std::string_view::npos ? text.size() : nl;
    std::string_view piece = text.substr(pos, stop - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    // Empty lines are skipped without flushing, so a blank line between a line and its
    // continuation does not break the fold.
    if (piece.empty()) continue;
    // A line that starts with a space or tab continues the previous one, less that first
    // character: "SUMMARY:Hel" followed by " lo" gives "SUMMARY:Hello". A continuation with
    // nothing before it is read as a line of its own.
    if ((piece.front() == ' ' || piece.front() == '\t') && have_current) {
      if (!is_folded) {
        folded.assign(current);
        is_folded = true;
      }
      folded.append(piece.substr(1));
      continue;
    }
    flush();
    current = piece;
    have_current = true;
  }
  flush();
  return reader.finish();
}

// A backslash followed by n or N becomes a newline. Any other escaped character is kept without
// its backslash, so `\,` gives `,` and `\\` gives `\`.
std::string unescape_ics_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i == text.size()) break;  // a trailing backslash is dropped
    char next = text[i];
    out.push_back(next == 'n' || next == 'N' ? '\n' : next);
  }
  return all_ascii(out) ? out : sanitize_utf8(out);
}

// Compares with CANCELLED, ignoring ASCII case; the text is not trimmed here.
bool is_cancelled_status(std::string_view status) {
  static constexpr std::string_view kWord = "CANCELLED";
  if (status.size() != kWord.size()) return false;
  for (size_t i = 0; i < kWord.size(); ++i) {
    char c = status[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != kWord[i]) return false;
  }
  return true;
}

// Splits at every comma and drops the pieces that fail to parse, so an empty value gives an empty
// vector. Every piece is read with the same parameters.
std::vector<IcsTimeValue> parse_ics_date_list(std::string_view value, const IcsParams& params) {
  std::vector<IcsTimeValue> out;
  size_t start = 0;
  while (true) {
    size_t comma = value.find(',', start);
    std::string_view piece = value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (auto v = parse_ics_date_value(piece, params)) out.push_back(std::move(*v));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace quorvel::ics

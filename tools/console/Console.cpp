/*
 * Drives the program's Bridge from JSON lines read on an input stream and writes its answers and
 * events back as JSON lines on an output stream. A reader queue posts each input line to the main
 * loop, where run holds it until take may dispatch it by its members. Request lines become
 * ConsoleTasks that the Bridge answers through finish, while stop, wait, panel, online and finder
 * lines change state the Console keeps. Panel answers are queued ahead and used in order by
 * runPanel. Open requests and pending hand-overs together decide when a wait lets later lines
 * through and when run may end.
 */
#include "tools/console/Console.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <iostream>

#include "core/JSONText.hpp"
#include "core/JSONParse.hpp"
#include "core/LogFile.hpp"
#include "core/SupportFolder.hpp"
#include "core/UTF8.hpp"

namespace {

// Every 3 bytes become 4 characters, rounded up, plus one byte for the NUL that EVP_EncodeBlock
// writes; 5 bytes give 4*((5+2)/3)+1 = 9, and the returned length of 8 trims the NUL.
std::string base64Encode(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                 reinterpret_cast<const unsigned char*>(bytes.data()),
                                 static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(length));
    return out;
}

std::optional<std::string> base64Decode(const std::string& text) {
    // Only whole 4-character groups are accepted; empty text passes and decodes to an empty
    // string.
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out(3 * text.size() / 4 + 1, '\0');
    int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                 reinterpret_cast<const unsigned char*>(text.data()),
                                 static_cast<int>(text.size()));
    if (length < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
    // An 8-character text ending in two '=' reports 6 bytes, and the two padding bytes are cut to
    // leave 4.
    out.resize(static_cast<size_t>(length) - padding);
    return out;
}

// Checked without writing the text out: large answers (a folder's tree) are
// written once, not twice.
bool isUTF8(const std::string& text) { return UTF8::isValid(text); }

// A body handed over piece by piece, as the web view does for large bodies;
// it can be told to fail after its bytes to stand for a broken connection.
class StringStream final : public InputStream {
public:
    StringStream(std::string bytes, std::optional<std::string> failure)
        : bytes_(std::move(bytes)), failure_(std::move(failure)) {}
    ssize_t read(char* buffer, size_t capacity) override {
        // Returns -1 only after every byte has been handed out, so the reader sees the whole body
        // before the failure; with no failure it returns 0 for the end.
        if (position_ == bytes_.size()) return failure_ ? -1 : 0;
        // Each read copies at most capacity bytes; 10 bytes read with a capacity of 4 arrive as 4,
        // 4 and 2.
        size_t count = std::min(capacity, bytes_.size() - position_);
        std::copy_n(bytes_.data() + position_, count, buffer);
        position_ += count;
        return static_cast<ssize_t>(count);
    }
    // Gives an empty description when no failure was set.
    std::string errorDescription() const override { return failure_.value_or(""); }

private:
    std::string bytes_;
    std::optional<std::string> failure_;
    size_t position_ = 0;
};

// An empty array passes, since all_of holds for no items.
bool isStringList(const nlohmann::json& value) {
    return value.is_array() &&
           std::all_of(value.begin(), value.end(), [](const nlohmann::json& item) { return item.is_string(); });
}

// Iterating a JSON object visits its values, so only the values are checked; an empty object
// passes.
bool isStringObject(const nlohmann::json& value) {
    return value.is_object() &&
           std::all_of(value.begin(), value.end(), [](const nlohmann::json& item) { return item.is_string(); });
}

// What is wrong with the fields of a request line, or nothing. A field of the
// wrong type refuses the whole line: left out, it would make another request
// than the one written; read, it would throw out of the console.
std::optional<std::string> wrongRequestField(const nlohmann::json& line) {
    // Only the type is checked; a missing field passes and keeps the request's default.
    for (const char* name : {"url", "method", "body", "body64", "streamError"}) {
        if (auto field = line.find(name); field != line.end() && !field->is_string()) {
            return std::string(name) + " must be a string";
        }
    }
    if (auto headers = line.find("headers"); headers != line.end() && !isStringObject(*headers)) {
        return "headers must be an object of strings";
    }
    if (auto stream = line.find("stream"); stream != line.end() && !stream->is_boolean()) {
        return "stream must be true or false";
    }
    return std::nullopt;
}

// What is wrong with a panel answer, or nothing.
std::optional<std::string> wrongPanelField(const nlohmann::json& panel) {
    // Missing chosen or urls fields pass; queuePanelAnswer then fills in false and an empty list.
    if (!panel.is_object()) return "panel must be an object";
    if (auto chosen = panel.find("chosen"); chosen != panel.end() && !chosen->is_boolean()) {
        return "panel chosen must be true or false";
    }
    if (auto urls = panel.find("urls"); urls != panel.end() && !isStringList(*urls)) {
        return "panel urls must be a list of strings";
    }
    return std::nullopt;
}

}  // namespace

// Carries one request into the Bridge and, when the Bridge calls finish, writes that request's
// single answer line and removes its id from the console's open requests.
class ConsoleTask final : public SchemeTask {
public:
    ConsoleTask(Console& console, long long id, SchemeRequest request)
        : console_(console), id_(id), request_(std::move(request)) {}
    const SchemeRequest& request() const override { return request_; }
    void finish(int status, const HeaderMap& headers, std::string body) override {
        // The body is written straight into the line: it may be a listing of
        // 100 KiB, already checked as UTF-8 here. Its member comes first, as in
        // the library's own order ("body" and "body64" sort before the rest).
        std::string line;
        // UTF-8 bodies go out as text under "body"; any other bytes go Base64-encoded under
        // "body64".
        if (isUTF8(body)) {
            line = "{\"body\":";
            JSONText::appendString(line, body);
        } else {
            line = "{\"body64\":";
            JSONText::appendString(line, base64Encode(body));
        }
        nlohmann::json rest = {{"id", id_}, {"status", status}, {"headers", headers}};
        line += ',';
        // The dump of rest begins with '{', which substr(1) drops so the remaining members follow
        // the body member already written. The replace handler swaps bad UTF-8 in header values
        // instead of throwing.
        line += rest.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).substr(1);
        console_.emitLine(std::move(line));
        // The id is dropped only after its line is written, so allAnswered turns true only once
        // the answer is out.
        console_.finished(id_);
    }

private:
    Console& console_;
    long long id_;
    SchemeRequest request_;
};

Console::Console(std::string editor, std::istream& in, std::ostream& out, UpdateFetcher::Options updateOptions)
    : in_(in), out_(out) {
    // As at the program's launch: the log is in its current format before anything is written.
    appLog().prepare();
    // The Console passes itself as three of the platform services, together with its own main loop
    // and bookmarks.
    bridge_ = std::make_unique<Bridge>(std::move(editor), Platform{main_, *this, *this, bookmarks_, *this},
                                       SupportFolder::userDataHome());
    bridge_->updateOptions = std::move(updateOptions);
    bridge_->tidyAtLaunch();
    // Each hook reports its event as a line on the output.
    bridge_->onQuit = [this] { emit({{"event", "quit"}}); };
    bridge_->onFolderChanged = [this] { emit({{"event", "folder-changed"}}); };
    bridge_->onOpenRequested = [this] {
        // Every hand-over ends in exactly one call, once its documents are recorded.
        if (handOversPending_ > 0) --handOversPending_;
        emit({{"event", "open-requested"}});
    };
}

Console::~Console() {
    // The Bridge's queues finish their jobs before the main loop they answer
    // through goes away.
    bridge_.reset();
}

int Console::run() {
    // The token is the first line written, before any input is read.
    emit({{"token", bridge_->token}});
    SerialQueue reader("quillmarsh.console.input");
    // The reader thread only posts lines to the main loop, so held_ and inputDone_ are touched on
    // the main loop alone.
    reader.async([this] {
        std::string line;
        while (std::getline(in_, line)) {
            main_.post([this, line] { held_.push_back(line); });
        }
        // Posted after the last line, so it arrives after every line already posted.
        main_.post([this] { inputDone_ = true; });
    });
    for (;;) {
        while (!held_.empty()) {
            // After a wait line, lines stay held until every open request and hand-over has been
            // answered.
            if (waiting_) {
                if (!allAnswered()) break;
                waiting_ = false;
            }
            std::string line = std::move(held_.front());
            held_.pop_front();
            take(line);
        }
        // The console ends only when input is closed, every held line has been taken and nothing
        // is left unanswered.
        if (inputDone_ && held_.empty() && allAnswered()) break;
        main_.runOnce(std::chrono::milliseconds(100));
    }
    // Work that answered requests may still have told the program something
    // (quit, a folder to show): let it arrive before the console ends.
    do {
        // Each pass drains the io queue and then runs the main loop jobs; it repeats while jobs
        // ran, since a job may queue more io work.
        bridge_->io.sync([] {});
    } while (main_.runOnce(std::chrono::milliseconds(0)) > 0);
    out_.flush();
    return 0;
}

bool Console::allAnswered() const { return open_.empty() && handOversPending_ == 0; }

// Erasing an id that is no longer open, such as a stopped request, does nothing.
void Console::finished(long long id) { open_.erase(id); }

void Console::emit(const nlohmann::json& value) {
    emitLine(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Each line is flushed at once so a reader of the output sees it without delay.
void Console::emitLine(std::string line) {
    line += '\n';
    out_.write(line.data(), static_cast<std::streamsize>(line.size()));
    out_.flush();
}

void Console::take(const std::string& text) {
    // Lines of only spaces, tabs or carriage returns are skipped without an answer.
    if (text.find_first_not_of(" \t\r") == std::string::npos) return;
    auto line = JSONParse::lenient(text);
    if (line.is_discarded() || !line.is_object()) return emit({{"error", "not a JSON object"}});
    // Any line with a url or an id is a request, even if it also carries stop or other members.
    if (line.contains("url") || line.contains("id")) return startRequest(line);
    if (auto stop = line.find("stop"); stop != line.end()) {
        if (!stop->is_number_integer()) return emit({{"error", "stop needs a numeric id"}});
        auto found = open_.find(stop->get<long long>());
        if (found == open_.end()) return emit({{"error", "no such request"}});
        // The id is freed at once, so it can be reused and no longer holds up a wait.
        bridge_->stop(found->second);
        open_.erase(found);
        return;
    }
    if (auto wait = line.find("wait"); wait != line.end()) {
        // Only the literal true is accepted; false is an error.
        if (*wait != true) return emit({{"error", "wait must be true"}});
        waiting_ = true;
        return;
    }
    if (auto panel = line.find("panel"); panel != line.end()) return queuePanelAnswer(*panel);
    if (auto online = line.find("online"); online != line.end()) {
        if (!online->is_boolean()) return emit({{"error", "online must be true or false"}});
        online_ = online->get<bool>();
        return;
    }
    if (auto finder = line.find("finder"); finder != line.end()) {
        if (!isStringList(*finder)) return emit({{"error", "finder must be a list of strings"}});
        // Counted before the hand-over starts; the onOpenRequested hook lowers the count again.
        ++handOversPending_;
        bridge_->handOverFromFinder(finder->get<std::vector<std::string>>());
        return;
    }
    emit({{"error", "unknown line"}});
}

// Answers are stored ahead of the panel that will use them, first in, first out.
void Console::queuePanelAnswer(const nlohmann::json& panel) {
    if (auto wrong = wrongPanelField(panel)) return emit({{"error", *wrong}});
    PanelResult answer;
    answer.chosen = panel.value("chosen", false);
    answer.paths = panel.value("urls", std::vector<std::string>{});
    panelAnswers_.push_back(std::move(answer));
}

void Console::startRequest(const nlohmann::json& line) {
    auto id = line.find("id");
    // Without a numeric id, the error line carries no id.
    if (id == line.end() || !id->is_number_integer()) return emit({{"error", "a request needs a numeric id"}});
    long long number = id->get<long long>();
    if (auto wrong = wrongRequestField(line)) return emit({{"id", number}, {"error", *wrong}});
    // Only ids still open are refused; the id of a finished or stopped request may be used again.
    if (open_.count(number)) return emit({{"error", "id already in use"}});
    SchemeRequest request;
    if (auto url = line.find("url"); url != line.end()) request.url = url->get<std::string>();
    if (auto method = line.find("method"); method != line.end()) request.method = method->get<std::string>();
    if (auto headers = line.find("headers"); headers != line.end()) {
        for (const auto& [name, value] : headers->items()) request.headers[name] = value.get<std::string>();
    }
    std::optional<std::string> body;
    if (auto text = line.find("body"); text != line.end()) body = text->get<std::string>();
    if (auto bytes = line.find("body64"); bytes != line.end()) {
        // body64 takes precedence over body when both are present.
        body = base64Decode(bytes->get<std::string>());
        if (!body) return emit({{"id", number}, {"error", "body64 is not Base64"}});
    }
    // With stream set, the body is handed over piece by piece and streamError makes it fail after
    // its bytes; without stream, streamError is ignored.
    if (line.value("stream", false)) {
        std::optional<std::string> failure;
        if (auto error = line.find("streamError"); error != line.end()) failure = error->get<std::string>();
        request.bodyStream = std::make_shared<StringStream>(body.value_or(""), failure);
    } else {
        request.body = body;
    }
    auto task = std::make_shared<ConsoleTask>(*this, number, std::move(request));
    // Recorded before the Bridge starts it, so allAnswered counts it as open until finish removes
    // it.
    open_[number] = task;
    bridge_->start(task);
}

void Console::runPanel(const PanelOptions& options, std::function<void(PanelResult)> done) {
    // The panel's options go out as an event line, so the reader can see what was asked.
    emit({{"event", "panel"},
          {"kind", options.kind == PanelOptions::Kind::save ? "save" : "open"},
          {"files", options.files},
          {"folders", options.folders},
          {"multiple", options.multiple},
          {"extensions", options.extensions},
          {"message", options.message},
          {"accept", options.acceptLabel},
          {"start", options.startFolder},
          {"name", options.suggestedName}});
    PanelResult answer;
    // With no answer queued, the panel gets a default-constructed PanelResult.
    if (!panelAnswers_.empty()) {
        answer = std::move(panelAnswers_.front());
        panelAnswers_.pop_front();
    }
    // A real panel answers later, from the main loop; so does this one.
    main_.post([done = std::move(done), answer = std::move(answer)] { done(answer); });
}

// Nothing is opened here; the request is only reported as an event line.
void Console::openURL(const std::string& url) { emit({{"event", "open-url"}, {"url", url}}); }

void Console::openFolder(const std::string& path) { emit({{"event", "open-folder"}, {"path", path}}); }

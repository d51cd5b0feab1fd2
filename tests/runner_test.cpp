// The child-process runner against real interpreters: the scripted modules of
// fixtures/runner_root, shims for interpreter discovery, pipes for the line
// reader.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <nlohmann/json.hpp>

#include "python/check_cwd.hpp"
#include "python/command_line.hpp"
#include "python/exit_bound.hpp"
#include "python/failure_detail.hpp"
#include "python/interpreter.hpp"
#include "python/lossy_lines.hpp"
#include "python/runner.hpp"
#include "python/stderr_tail.hpp"
#include "python/utf8_lossy.hpp"
#include "runner_fixture.hpp"
#include "runner_test_env.hpp"
#include "support/block_on.hpp"
#include "support/fake_app.hpp"

namespace wrenby::python {
namespace {

using nlohmann::json;
using testing::FakeApp;
using testing::TestRuntime;
namespace fs = std::filesystem;

// The scripted modules live in this folder, and it doubles as the working folder of nearly all
// runs here. Expected texts that hold a cwd or a PYTHONPATH are built from it, so they compare
// path strings letter by letter.
std::string root() { return testing::runner_process_root().dir.string(); }
std::string interpreter() { return testing::runner_process_root().interpreter; }

// An outcome as one comparable text, so a mismatch shows both sides whole.
std::string show(const Outcome& o) { return o ? "ok: " + o.value().dump() : "failure: " + o.error(); }
// Builds the same text as show() does for a success. The JSON library keeps object keys sorted, so
// the key order in an expected value does not matter: {"ok":false,"error":"x"} and its reverse
// dump alike.
std::string ok(const json& v) { return "ok: " + v.dump(); }
std::string fail(const std::string& text) { return "failure: " + text; }

// Gives two lowercase digits per byte, so "\r\n" becomes "0d0a". The scripted child's --raw step
// takes its bytes this way, which lets a test send a CR, an invalid byte or a last line without LF
// through an argument list.
std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The byte must be unsigned: where char is signed, 0xFF would be -1 and both the shift and the
  // table index would go wrong.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// What the JSON reader says about `rest`, to compare the quiet run's text.
std::string json_error(const std::string& rest) {
  // The expected message is taken from the library at run time instead of being spelled out, so a
  // library with other wording does not break the tests. Text that does parse comes back with the
  // "parsed: " mark, which matches no expected failure and so shows a badly chosen case.
  try {
    json parsed = json::parse(rest);
    return "parsed: " + parsed.dump();
  } catch (const json::exception& e) {
    return e.what();
  }
}

// Numbers start at 1 and the last line keeps its LF: err_lines(2) is "err 1\nerr 2\n". The quiet
// form's failure text ends in that LF, while the streaming form's text joins its tail lines
// without one at the end.
std::string err_lines(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += "err " + std::to_string(i) + "\n";
  return out;
}

// Standard output and standard error come through two pipes, so where a "[stderr] " line lands
// among the others is not fixed. Dropping those lines leaves a sequence that can be compared
// exactly. Searching backwards from position 0 tests the prefix alone; the mark further inside a
// line does not count.
std::vector<std::string> without_stderr(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    if (l.rfind("[stderr] ", 0) != 0) out.push_back(l);
  }
  return out;
}

void write_executable(const fs::path& p, const std::string& text, mode_t mode = 0755) {
  fs::create_directories(p.parent_path());
  {
    // The inner block closes the stream before the file is used. Otherwise the text could still
    // sit in the buffer, and Linux refuses to execute a file that is open for writing.
    std::ofstream f(p, std::ios::binary);
    f << text;
  }
  // chmod sets the exact mode whatever the umask is. Tests that need a plain file pass 0644 and
  // use this helper just for the writing.
  chmod(p.c_str(), mode);
}

// Members in this order: the app outlives the workers, which may still emit.
class RunnerTest : public ::testing::Test {
 protected:
  FakeApp app;
  TestRuntime rt{4};
};

// ---------------------------------------------------------------------------
// UTF-8 repair

TEST(Utf8Lossy, RepairsEachInvalidSequenceOnce) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // This is U+FFFD in UTF-8, the mark put in place of bytes that do not decode.
  const std::string R = "\xEF\xBF\xBD";
  // A sequence that starts well but is cut short gives one mark for the whole piece: E2 82 before
  // "A" becomes one mark and "A". A byte that cannot follow the one before it ends the piece at
  // once: after ED no A0 is allowed, so ED, A0 and 80 give three marks. The literal for the cut
  // sequence is split before "A", as "A" is a hex digit and would otherwise join the escape.
  const std::vector<Case> cases = {
      {"ascii", "plain text", "plain text"},
      {"valid multibyte", "中文 é 😀", "中文 é 😀"},
      {"NUL is text", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"lone continuation", "a\x80z", "a" + R + "z"},
      {"invalid lead byte", "\xFF\xFE", R + R},
      {"truncated three-byte",
       "\xE2\x82"
       "A",
       R + "A"},
      {"truncated at end", "ok\xE4\xB8", "ok" + R},
      {"overlong two-byte", "\xC0\x80", R + R},
      {"overlong three-byte", "\xE0\x80\x80", R + R + R},
      {"surrogate", "\xED\xA0\x80", R + R + R},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"four-byte valid then bad", "\xF0\x9F\x98\x80\xF0\x9F", "😀" + R},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.name;
}

// ---------------------------------------------------------------------------
// Line reader

std::vector<std::string> read_lines_from(const std::string& bytes) {
  int fds[2];
  // Close-on-exec keeps the pipe ends out of child processes; a copy of the write end held
  // elsewhere would keep the reader from seeing the end of the stream.
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  // Writing needs a thread of its own: a pipe holds a limited amount, so a line of 1 MiB would
  // block the write until somebody reads. Taking `bytes` by reference works because the thread is
  // joined before this function returns.
  std::thread writer([fd = fds[1], &bytes] {
    std::size_t done = 0;
    // A write may take just part of the bytes, so the loop goes on from `done`. The close after it
    // is what ends the stream; without it the reader would wait for more after the last byte.
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  TestRuntime rt(1);
  // The descriptor needs the executor of the running coroutine, so it is built inside. It takes
  // over the read end and closes it when the reader goes. The descriptor number comes as a
  // parameter, which is copied into the coroutine's frame.
  auto lines = rt.block_on([](int fd) -> asio::awaitable<std::vector<std::string>> {
    LossyLines reader(asio::posix::stream_descriptor(co_await asio::this_coro::executor, fd));
    std::vector<std::string> out;
    for (;;) {
      LineRead r = co_await reader.next_line();
      // The end of the stream and a read error both stop the loop here, so an error shows up in
      // the tests as missing lines.
      if (r.kind != LineRead::Kind::line) break;
      out.push_back(std::move(r.text));
    }
    co_return out;
  }(fds[0]));
  writer.join();
  return lines;
}

TEST(LossyLines, SplitsAndStripsLikeTheContract) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // The CRs directly before the LF, or before the end of the stream, are dropped, while one inside
  // a line stays. A final LF opens no further line, so "a\n" is one line. Bytes after the last LF
  // do count as a line even if stripping leaves nothing: "\r\n\r" gives two empty lines.
  const std::vector<Case> cases = {
      {"nothing", "", {}},
      {"one line", "a\n", {"a"}},
      {"last line without LF", "a\nb", {"a", "b"}},
      {"CR CR LF loses all three", "a\r\r\nb\n", {"a", "b"}},
      {"CRLF", "a\r\n", {"a"}},
      {"CR at the end of the stream", "a\r", {"a"}},
      {"lone CR inside a line stays", "a\rb\n", {"a\rb"}},
      {"empty lines are lines", "\n\n", {"", ""}},
      {"a bare CR line is an empty line", "\r\n\r", {"", ""}},
      {"invalid UTF-8", "x\xFFy\n", {"x\xEF\xBF\xBDy"}},
      {"a sequence split by nothing", "\xE4\xB8\xAD\n", {"中"}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_lines_from(c.bytes), c.lines) << c.name;
}

TEST(LossyLines, LinesLongerThanTheReadBuffer) {
  const std::size_t B = LossyLines::kReadBuffer;
  // The lengths lie just under, at and just over one buffer, then over three, then at 1 MiB, so
  // the LF falls before, on and after the edge of a read.
  for (std::size_t len : {B - 1, B, B + 1, 3 * B + 7, std::size_t{1} << 20}) {
    std::string line(len, 'x');
    // The marker in the middle shows pieces put together in the wrong order, which a line of equal
    // letters would hide. The second line, "after", shows that the reader goes on right behind the
    // LF of the long one.
    line[len / 2] = 'm';
    auto lines = read_lines_from(line + "\n" + "after\n");
    ASSERT_EQ(lines.size(), 2u) << len;
    EXPECT_EQ(lines[0], line) << len;
    EXPECT_EQ(lines[1], "after") << len;
  }
}

TEST(LossyLines, ManyShortLinesAcrossBufferBoundaries) {
  std::string bytes;
  std::vector<std::string> expected;
  for (int i = 0; i < 5000; ++i) {
    expected.push_back("line " + std::to_string(i));
    bytes += expected.back() + (i % 3 == 0 ? "\r\n" : "\n");
  }
  EXPECT_EQ(read_lines_from(bytes), expected);
}

// ---------------------------------------------------------------------------
// Failure text

TEST(FailureDetail, FirstRuleThatAppliesGivesTheText) {
  struct Case {
    const char* name;
    int code;
    std::optional<json> kept;
    std::vector<std::string> tail;
    std::string text;
  };
  // These are e6 to e25, a full tail of twenty. The failure text takes the last six of them, e20
  // to e25.
  std::vector<std::string> twenty;
  for (int i = 6; i <= 25; ++i) twenty.push_back("e" + std::to_string(i));
  // The kept RESULT gives the text when its "ok" is the boolean false: first a string "error",
  // else the usable entries of "errors" joined by "；". In a row object the file's base name or the
  // party_id goes before the message, and a row without a message is skipped, as /scans/x.pdf is.
  // In the other cases the text is the exit code and up to six tail lines, each after an LF, so a
  // tail of one empty line ends the text in an LF.
  const std::vector<Case> cases = {
      {"error string", 1, json{{"ok", false}, {"error", "坏了"}}, {"ignored"}, "m: 坏了"},
      {"errors joined", 1, json{{"ok", false}, {"errors", {"a", 3, "b", nullptr}}}, {}, "m: a；b"},
      {"error wins over errors", 1, json{{"ok", false}, {"error", "x"}, {"errors", {"y"}}}, {}, "m: x"},
      {"error not a string falls to errors", 1, json{{"ok", false}, {"error", 5}, {"errors", {"y"}}}, {}, "m: y"},
      {"errors without strings", 2, json{{"ok", false}, {"errors", {1, 2}}}, {}, "m 退出码 2"},
      {"errors as row objects, named by their file",
       2,
       json{{"ok", false},
            {"errors",
             {json{{"file", "/scans/委托书1.pdf"}, {"error", "目标已存在"}}, json{{"party_id", "P2"}, {"err", "超时"}},
              json{{"error", "行不是对象"}}, json{{"file", "/scans/x.pdf"}}}}},
       {},
       "m: 委托书1.pdf：目标已存在；P2：超时；行不是对象"},
      {"ok true", 2, json{{"ok", true}, {"error", "x"}}, {}, "m 退出码 2"},
      {"ok missing", 2, json{{"error", "x"}}, {}, "m 退出码 2"},
      {"ok null", 2, json{{"ok", nullptr}, {"error", "x"}}, {}, "m 退出码 2"},
      {"ok as text", 2, json{{"ok", "false"}, {"error", "x"}}, {}, "m 退出码 2"},
      {"not an object", 2, json::array({1}), {}, "m 退出码 2"},
      {"nothing kept, tail shown", 3, std::nullopt, {"l1", "l2"}, "m 退出码 3\nl1\nl2"},
      {"last six of twenty", 2, std::nullopt, twenty, "m 退出码 2\ne20\ne21\ne22\ne23\ne24\ne25"},
      {"signal", -1, std::nullopt, {}, "m 退出码 -1"},
      {"empty tail line still a line", 4, std::nullopt, {""}, "m 退出码 4\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_detail("m", c.code, c.kept, c.tail), c.text) << c.name;
}

// ---------------------------------------------------------------------------
// Stderr tail

TEST(StderrTail, KeepsTheLastTwentyLines) {
  StderrTail tail;
  std::vector<std::string> want;
  // 25 lines go in and the store holds 20, so e1 to e5 fall out and e6 to e25 are left, oldest
  // first.
  for (int i = 1; i <= 25; ++i) {
    tail.push("e" + std::to_string(i));
    if (i >= 6) want.push_back("e" + std::to_string(i));
  }
  EXPECT_EQ(tail.snapshot(), want);
}

TEST(StderrTail, WaitEndsWhenTheReaderEndsOrTheLimitPasses) {
  TestRuntime rt(2);
  using std::chrono::hours;
  using std::chrono::milliseconds;
  // This limit turns a hang into a failure and says nothing about how fast a wait should be. It is
  // far below the one-hour waits, so a wait that ends within it was not ended by its own limit.
  const auto hang_guard = std::chrono::seconds(60);

  // The end comes before the wait starts. A wait that reacted to the change alone would miss it
  // and sit out the hour.
  auto ended_before = std::make_shared<StderrTail>();
  ended_before->mark_ended();
  auto a = rt.spawn(ended_before->wait_for_end(std::chrono::duration_cast<milliseconds>(hours(1))));
  EXPECT_EQ(a.wait_for(hang_guard), std::future_status::ready);

  // On this thread: the wait is surely pending on its timer when the end comes.
  asio::io_context io;
  StderrTail ended_later;
  bool woken = false;
  asio::co_spawn(io, ended_later.wait_for_end(std::chrono::duration_cast<milliseconds>(hours(1))),
                 [&](std::exception_ptr) { woken = true; });
  // poll() runs what is ready and does not block: the coroutine starts, finds no end and suspends
  // on its timer. That makes the order certain, which two threads could not do.
  io.poll();
  ASSERT_FALSE(woken);
  ended_later.push("last");
  ended_later.mark_ended();
  // No restart is needed: the pending wait counts as work, so poll() has not stopped the context.
  // The call returns as soon as the woken coroutine is done, and 60 seconds is just its upper
  // limit.
  io.run_for(hang_guard);
  EXPECT_TRUE(woken) << "woken by the end, not by the limit";
  EXPECT_EQ(ended_later.snapshot(), std::vector<std::string>{"last"});

  // Nobody marks this one as ended, so the limit of 1 ms has to end the wait.
  auto never_ends = std::make_shared<StderrTail>();
  auto c = rt.spawn(never_ends->wait_for_end(milliseconds(1)));
  EXPECT_EQ(c.wait_for(hang_guard), std::future_status::ready) << "bounded";
}

// ---------------------------------------------------------------------------
// Working folder

TEST(CheckCwd, MissingFileAndFolder) {
  fs::path dir = testing::make_temp_dir("wrenby-cwd");
  write_executable(dir / "file", "x", 0644);
  const std::string missing = (dir / "missing").string();
  const std::string file = (dir / "file").string();
  EXPECT_EQ(check_cwd(missing).error(), "cwd 不存在: " + missing);
  EXPECT_EQ(check_cwd(file).error(), "cwd 不是目录: " + file);
  EXPECT_TRUE(check_cwd(dir.string()).ok());
  // The link points to the folder that contains it. remove_all does not follow links, so the
  // cleanup removes the link itself and does not loop.
  fs::create_directory_symlink(dir, dir / "link");
  EXPECT_TRUE(check_cwd((dir / "link").string()).ok()) << "links are followed";
  fs::remove_all(dir);
}

TEST_F(RunnerTest, EveryFormChecksTheWorkingFolderBeforeAnything) {
  fs::path dir = testing::make_temp_dir("wrenby-cwd");
  write_executable(dir / "file", "x", 0644);
  KillControl control;
  const std::string missing = (dir / "missing").string();
  const std::string file = (dir / "file").string();
  const std::vector<std::pair<std::string, std::string>> cases = {{missing, "cwd 不存在: " + missing},
                                                                  {file, "cwd 不是目录: " + file}};
  for (const auto& [cwd, want] : cases) {
    // The three forms must refuse with the same text, for a missing path as well as for a file.
    EXPECT_EQ(show(rt.block_on(run_atom(app, cwd, "noop", {}))), fail(want));
    EXPECT_EQ(show(rt.block_on(run_atom_quiet(cwd, "noop", {}))), fail(want));
    EXPECT_EQ(show(rt.block_on(run_cancellable_module(app, cwd, "atoms.noop", {}, control))), fail(want));
  }
  // No event means that not even the [run] line went out, and a control that is not running means
  // that the stoppable form registered no child with it.
  EXPECT_TRUE(app.events().empty());
  EXPECT_FALSE(control.is_running());
  fs::remove_all(dir);
}

// ---------------------------------------------------------------------------
// Interpreter discovery

class DiscoveryTest : public ::testing::Test {
 protected:
  // Each test gets its own tree: `root` stands for the project root with its bundled interpreter,
  // `work` is the run's folder, and the folders put on the search path lie beside them.
  void SetUp() override {
    base = testing::make_temp_dir("wrenby-discovery");
    work = base / "work";
    fs::create_directories(work);
  }
  void TearDown() override { fs::remove_all(base); }

  // A probe passes only when it is asked exactly "--version" in the run's
  // working folder.
  std::string passing() const {
    // If one of the three tests fails, the shim exits with 9, so a probe with other arguments or
    // in another folder counts as a failed interpreter. pwd -P prints the path with links
    // resolved, so the temporary folder's path must itself be free of links for this to match.
    return "#!/bin/sh\n[ \"$#\" = 1 ] && [ \"$1\" = --version ] && [ \"$(pwd -P)\" = \"" + work.string() +
           "\" ] || exit 9\nexit 0\n";
  }
  static std::string exiting(int code) { return "#!/bin/sh\nexit " + std::to_string(code) + "\n"; }
  // $$ is the shell's own process id, so the shim dies by SIGKILL and leaves no exit code. The
  // note then says None where a plain exit says Some(1).
  static std::string signalled() { return "#!/bin/sh\nkill -9 $$\n"; }

  // The search path is handed over as a value, so a test leaves the PATH of its own process alone
  // and the interpreters installed on the machine cannot be found by accident.
  Result<std::string> discover(const std::string& path) {
    TestRuntime rt(1);
    return rt.block_on(resolve_python_in(PythonSearch{base / "root", path}, work.string()));
  }

  fs::path base;
  fs::path work;
};

TEST_F(DiscoveryTest, OrderAndNotes) {
  struct Case {
    const char* name;
    std::optional<std::string> bundled;  // python-env/macos/bin/python3; "dir" makes a folder
    std::optional<std::string> python3;  // in bin/
    std::optional<std::string> python;   // in bin/
    std::string want;                    // "=" + interpreter, or the failure text
  };
  const std::string none_found = "未找到 Python 解释器（cwd=" + work.string() + "）；最后尝试: ";
  const std::string bundled_path = (base / "root" / "python-env" / "macos" / "bin" / "python3").string();
  // The order is the bundled interpreter, then python3, then python. A failed attempt leaves a
  // note that the next one overwrites, so when nothing passes the text tells about python: with
  // the bundled one exiting 3 and python exiting 1, just the 1 is shown. The non-executable
  // bundled script would exit with 0 if it were run, so its mode alone makes it fail.
  const std::vector<Case> cases = {
      {"bundled first", passing(), passing(), passing(), "=" + bundled_path},
      {"bundled fails, python3", exiting(3), passing(), passing(), "=python3"},
      {"bundled is a folder", std::string("dir"), passing(), std::nullopt, "=python3"},
      {"bundled not executable", std::string("#!/bin/sh\nexit 0\n"), std::nullopt, passing(), "=python"},
      {"python3 fails, python", std::nullopt, exiting(1), passing(), "=python"},
      {"last note names python's exit", exiting(3), std::nullopt, exiting(1),
       none_found + "python --version 退出码 Some(1)"},
      {"a note replaces the one before", std::nullopt, exiting(2), std::nullopt,
       none_found + "python 无法启动: No such file or directory"},
      {"signal has no exit code", std::nullopt, std::nullopt, signalled(), none_found + "python --version 退出码 None"},
      {"nothing on PATH", std::nullopt, std::nullopt, std::nullopt,
       none_found + "python 无法启动: No such file or directory"},
  };
  for (const auto& c : cases) {
    // The cases share these folders. A shim left over from the case before would be found and
    // change the result.
    fs::remove_all(base / "root");
    fs::remove_all(base / "bin");
    fs::create_directories(base / "bin");
    fs::create_directories(base / "root");
    if (c.bundled && *c.bundled == "dir") {
      fs::create_directories(bundled_path);
    } else if (c.bundled) {
      // The mode hangs on the case's name. If that case is renamed here or in the table alone, its
      // script becomes executable, passes the probe and the case fails.
      bool executable = std::string(c.name) != "bundled not executable";
      write_executable(bundled_path, *c.bundled, executable ? 0755 : 0644);
    }
    if (c.python3) write_executable(base / "bin" / "python3", *c.python3);
    if (c.python) write_executable(base / "bin" / "python", *c.python);

    auto got = discover((base / "bin").string());
    // The "=" mark keeps a found interpreter apart from a failure text, so one cannot be mistaken
    // for the other.
    EXPECT_EQ(got ? "=" + got.value() : got.error(), c.want) << c.name;
  }
}

TEST_F(DiscoveryTest, PathIsSearchedLikeExecvp) {
  fs::create_directories(base / "root");
  write_executable(base / "first" / "python3", passing(), 0644);  // found but not executable: skipped
  write_executable(base / "second" / "python3", passing());
  // A folder that does not exist and one whose python3 may not be executed are both passed over,
  // and the search goes on to the third.
  const std::string path =
      (base / "missing").string() + ":" + (base / "first").string() + ":" + (base / "second").string();
  auto got = discover(path);
  EXPECT_EQ(got ? got.value() : got.error(), "python3");

  // Here python3 is found but may not be executed, and there is no python at all. The note about
  // python comes last and replaces the one about python3, hence "No such file" and not a refusal
  // of permission.
  auto denied = discover((base / "first").string());
  EXPECT_EQ(denied ? denied.value() : denied.error(),
            "未找到 Python 解释器（cwd=" + work.string() + "）；最后尝试: python 无法启动: No such file or directory");
}

TEST_F(RunnerTest, PublicDiscoveryUsesTheProjectRoot) {
  // The other tests build their [run] lines from interpreter(), so this one ties that value to
  // what the real search finds for the same root.
  auto got = rt.block_on(resolve_python(root()));
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got.value(), interpreter());
}

// ---------------------------------------------------------------------------
// RESULT handling, both forms

TEST_F(RunnerTest, ResultHandlingStreamingAndQuiet) {
  struct Case {
    const char* name;
    ArgList steps;
    std::string streaming;
    std::string quiet;
  };
  const std::string R = root();
  // With 25 lines on standard error, these are the last six, the part that the streaming form's
  // failure text shows.
  std::string tail_20_25 = "err 20\nerr 21\nerr 22\nerr 23\nerr 24\nerr 25";
  // This is well-formed JSON, 1000 arrays inside one another, so its depth alone can make it fail;
  // the limit named in the expected text is 512.
  const std::string deep = std::string(1000, '[') + std::string(1000, ']');
  // The two forms choose differently. Streaming takes the last RESULT that parses and then lets a
  // nonzero exit turn it into a failure. Quiet takes the first RESULT line for good, parsable or
  // not, and once it parses ignores the exit code. So for n=1 followed by n=2, streaming answers 2
  // and quiet answers 1. With no RESULT and a nonzero exit, quiet shows the cwd, the PYTHONPATH
  // and the whole of standard error. The streaming texts name "atoms.steps", the quiet ones
  // "steps".
  const std::vector<Case> cases = {
      {"no RESULT, exit 0", {"--out", "hello"}, fail("atoms.steps 无 RESULT 行"), fail("steps 无 RESULT 行")},
      {"no RESULT, exit 3 with stderr",
       {"--err", "boom 1", "--err", "boom 2", "--exit", "3"},
       fail("atoms.steps 退出码 3\nboom 1\nboom 2"),
       fail("cwd=" + R + "\nPYTHONPATH=" + R + "\nboom 1\nboom 2\n")},
      {"no RESULT, exit 1, silent",
       {"--exit", "1"},
       fail("atoms.steps 退出码 1"),
       fail("cwd=" + R + "\nPYTHONPATH=" + R + "\n")},
      {"only RESULT malformed",
       {"--out", "RESULT {oops"},
       fail("atoms.steps 无 RESULT 行"),
       fail("解析 RESULT 失败: " + json_error("{oops"))},
      {"two parsable", {"--out", R"(RESULT {"n":1})", "--out", R"(RESULT {"n":2})"}, ok({{"n", 2}}), ok({{"n", 1}})},
      {"malformed then good",
       {"--out", "RESULT {oops", "--out", R"(RESULT {"n":2})"},
       ok({{"n", 2}}),
       fail("解析 RESULT 失败: " + json_error("{oops"))},
      {"good then malformed", {"--out", R"(RESULT {"n":1})", "--out", "RESULT {oops"}, ok({{"n", 1}}), ok({{"n", 1}})},
      {"ok false with error, exit 1",
       {"--out", R"(RESULT {"ok":false,"error":"boom"})", "--exit", "1"},
       fail("atoms.steps: boom"),
       ok({{"ok", false}, {"error", "boom"}})},
      {"errors with a number, exit 1",
       {"--out", R"(RESULT {"ok":false,"errors":["a",3,"b"]})", "--exit", "1"},
       fail("atoms.steps: a；b"),
       ok({{"ok", false}, {"errors", {"a", 3, "b"}}})},
      {"errors without strings, exit 2",
       {"--out", R"(RESULT {"ok":false,"errors":[3]})", "--exit", "2"},
       fail("atoms.steps 退出码 2"),
       ok({{"ok", false}, {"errors", {3}}})},
      // The exit is seen while most of this is still in the pipe: the text
      // must still end with the child's last lines.
      {"exit 3 right after a flood of stderr",
       {"--err-lines", "20000", "--exit", "3"},
       fail("atoms.steps 退出码 3\nerr 19995\nerr 19996\nerr 19997\nerr 19998\nerr 19999\nerr 20000"),
       fail("cwd=" + R + "\nPYTHONPATH=" + R + "\n" + err_lines(20000))},
      {"ok true, exit 2, 25 stderr lines",
       {"--out", R"(RESULT {"ok":true})", "--err-lines", "25", "--exit", "2"},
       fail("atoms.steps 退出码 2\n" + tail_20_25),
       ok({{"ok", true}})},
      {"ok as text does not count",
       {"--out", R"(RESULT {"ok":"false","error":"x"})", "--exit", "1"},
       fail("atoms.steps 退出码 1"),
       ok({{"ok", "false"}, {"error", "x"}})},
      {"killed by a signal after RESULT",
       {"--out", R"(RESULT {"ok":true})", "--kill-self"},
       fail("atoms.steps 退出码 -1"),
       ok({{"ok", true}})},
      {"ok false, exit 0: the caller judges",
       {"--out", R"(RESULT {"ok":false,"error":"x"})"},
       ok({{"ok", false}, {"error", "x"}}),
       ok({{"ok", false}, {"error", "x"}})},
      {"RESULT without blank, blank before",
       {"--out", R"(RESULT{"n":1})", "--out", R"( RESULT {"n":1})"},
       fail("atoms.steps 无 RESULT 行"),
       fail("steps 无 RESULT 行")},
      {"exactly RESULT and blank",
       {"--out", "RESULT "},
       fail("atoms.steps 无 RESULT 行"),
       fail("解析 RESULT 失败: " + json_error(""))},
      {"last line without LF", {"--raw", hex(R"(RESULT {"n":5})")}, ok({{"n", 5}}), ok({{"n", 5}})},
      {"CRLF", {"--raw", hex("RESULT {\"n\":6}\r\n")}, ok({{"n", 6}}), ok({{"n", 6}})},
      {"CR CR LF", {"--raw", hex("RESULT {\"n\":7}\r\r\n")}, ok({{"n", 7}}), ok({{"n", 7}})},
      {"whitespace around the value", {"--out", "RESULT   {\"n\":8}  "}, ok({{"n", 8}}), ok({{"n", 8}})},
      {"trailing text after the value",
       {"--out", "RESULT {} x"},
       fail("atoms.steps 无 RESULT 行"),
       fail("解析 RESULT 失败: " + json_error("{} x"))},
      {"a value of any type", {"--out", "RESULT [1,\"二\"]"}, ok(json::array({1, "二"})), ok(json::array({1, "二"}))},
      {"non-object and exit 1",
       {"--out", "RESULT [1]", "--exit", "1"},
       fail("atoms.steps 退出码 1"),
       ok(json::array({1}))},
      // Values the back end could not write back are no results.
      {"nested deeper than the reader allows",
       {"--out", "RESULT " + deep},
       fail("atoms.steps 无 RESULT 行"),
       fail("解析 RESULT 失败: nesting deeper than 512 levels")},
      {"a deep one before a good one",
       {"--out", "RESULT " + deep, "--out", R"(RESULT {"n":9})"},
       ok({{"n", 9}}),
       fail("解析 RESULT 失败: nesting deeper than 512 levels")},
      {"a number too large to represent",
       {"--out", "RESULT [2e508]"},
       fail("atoms.steps 无 RESULT 行"),
       fail("解析 RESULT 失败: [json.exception.out_of_range.406] number overflow parsing '2e508'")},
  };
  for (const auto& c : cases) {
    // Both forms run the same steps in fresh children, so a difference in the answers comes from
    // the form and not from the script.
    EXPECT_EQ(show(rt.block_on(run_atom(app, R, "steps", c.steps))), c.streaming) << "streaming: " << c.name;
    EXPECT_EQ(show(rt.block_on(run_atom_quiet(R, "steps", c.steps))), c.quiet) << "quiet: " << c.name;
  }
}

// ---------------------------------------------------------------------------
// Events of a streaming run

TEST_F(RunnerTest, StreamingRunEmitsEveryLineInOrder) {
  // The CR CR LF and the --out with empty text each give an empty line, which is why the expected
  // list has two in a row. The literal with the bad byte is split before "c", since "c" is a hex
  // digit and would be read as part of the escape.
  const ArgList steps = {"--out",
                         "first",
                         "--raw",
                         hex("\r\r\n"),
                         "--out",
                         "",
                         "--raw",
                         hex("a\r\r\n"),
                         "--raw",
                         hex("b\xFF"
                             "c\n"),
                         "--err",
                         "warn",
                         "--out",
                         "RESULT {oops",
                         "--raw",
                         hex("last")};
  auto outcome = rt.block_on(run_atom(app, root(), "steps", steps));
  EXPECT_EQ(show(outcome), fail("atoms.steps 无 RESULT 行"));

  std::string run_line = "[run] " + interpreter() + " -m atoms.steps";
  // Arguments are joined by one blank without quoting, so the empty argument shows as two blanks
  // in a row.
  for (const auto& a : steps) run_line += " " + a;
  const std::vector<std::string> want = {run_line,
                                         "[cwd] " + root(),
                                         "first",
                                         "",
                                         "",
                                         "a",
                                         "b\xEF\xBF\xBD"
                                         "c",
                                         "RESULT {oops",
                                         "last"};
  // The run can return before its standard error line has been passed on, so the test waits for
  // that line before it counts.
  EXPECT_TRUE(app.wait_for([](const auto& events) {
    return std::any_of(events.begin(), events.end(), [](const auto& e) { return e.payload == "[stderr] warn"; });
  }));
  EXPECT_EQ(without_stderr(app.payloads("atom:log")), want);
  // The one extra event is "[stderr] warn". The total below must be the same number, which rules
  // out events under another name.
  EXPECT_EQ(app.payloads("atom:log").size(), want.size() + 1);
  EXPECT_EQ(app.events().size(), want.size() + 1) << "everything on atom:log";
}

TEST_F(RunnerTest, EventNamesOfTheForms) {
  EXPECT_TRUE(rt.block_on(run_module_ev(app, root(), "atoms.noop", {}, "onboard:log")).ok());
  EXPECT_TRUE(rt.block_on(run_module(app, root(), "atoms.noop", {"x"})).ok());
  const auto onboard = app.payloads("onboard:log");
  const auto atom = app.payloads("atom:log");
  // The three are the [run] line, the [cwd] line and the child's one line of output.
  ASSERT_EQ(onboard.size(), 3u);
  EXPECT_EQ(onboard[0], "[run] " + interpreter() + " -m atoms.noop ") << "no arguments: the line ends in a blank";
  // The blank after the colon is the child's own spelling. The event carries the line as printed,
  // where a parsed and dumped value would read {"ok":true}.
  EXPECT_EQ(onboard[2], R"(RESULT {"ok": true})");
  ASSERT_EQ(atom.size(), 3u);
  EXPECT_EQ(atom[0], "[run] " + interpreter() + " -m atoms.noop x");
}

TEST_F(RunnerTest, HugeLineAndManyLines) {
  auto outcome = rt.block_on(run_atom(app, root(), "steps", {"--big", "1048576", "--lines", "3000"}));
  EXPECT_EQ(show(outcome), fail("atoms.steps 无 RESULT 行"));
  auto lines = app.payloads("atom:log");
  ASSERT_EQ(lines.size(), 2u + 1u + 3000u);
  EXPECT_EQ(lines[2], std::string(1 << 20, 'x'));
  for (int i = 1; i <= 3000; ++i) ASSERT_EQ(lines[2 + i], "line " + std::to_string(i));
}

// A page that takes its time with the lines (every 500th takes 50 ms), as
// a busy machine does: the child writes its output and exits long before
// the reader is through.
class SlowApp : public FakeApp {
 public:
  void emit(const std::string& event, const std::string& payload) override {
    // The sleep is on the thread that calls emit, so it holds up the reader itself. The 5003
    // events of the test below cause ten sleeps, about half a second in total. The counter is
    // atomic because lines of the two pipes can be emitted from different worker threads.
    if (++count_ % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    FakeApp::emit(event, payload);
  }

 private:
  std::atomic<int> count_{0};
};

TEST_F(RunnerTest, AChildThatExitsBeforeItsOutputIsReadKeepsItsResult) {
  // Some 50 KB: the pipe takes it all, so the child exits at once.
  SlowApp slow;
  auto outcome = rt.block_on(run_atom(slow, root(), "steps", {"--lines", "5000", "--out", "RESULT {\"n\":5000}"}));
  EXPECT_EQ(show(outcome), ok({{"n", 5000}}));
  auto lines = slow.payloads("atom:log");
  ASSERT_EQ(lines.size(), 2u + 5000u + 1u) << "every line of the child went out";
  EXPECT_EQ(lines[2 + 4999], "line 5000");
}

TEST_F(RunnerTest, StderrLinesAreEventsAndTheTailKeepsTheLast) {
  auto outcome = rt.block_on(run_atom(app, root(), "steps", {"--err-lines", "30", "--exit", "5"}));
  EXPECT_EQ(show(outcome), fail("atoms.steps 退出码 5\nerr 25\nerr 26\nerr 27\nerr 28\nerr 29\nerr 30"));
  // The answer may be ready before the last of the 30 lines is emitted, so the test waits for the
  // full count, with the [run] and [cwd] lines on top. Indexing before that could run past the
  // end.
  EXPECT_TRUE(app.wait_for([](const auto& events) { return events.size() == 2 + 30; }));
  auto lines = app.payloads("atom:log");
  for (int i = 1; i <= 30; ++i) EXPECT_EQ(lines[1 + i], "[stderr] err " + std::to_string(i));
}

// ---------------------------------------------------------------------------
// Command line and environment

TEST_F(RunnerTest, ChildEnvironmentAndWorkingFolder) {
  auto quiet = rt.block_on(run_atom_quiet(root(), "echo", {}));
  auto streaming = rt.block_on(run_atom(app, root(), "echo", {}));
  // The whole object is compared, so a value that is missing, different or extra in the child's
  // report fails the test.
  const json want_env = {{"PYTHONPATH", root()},
                         {"PYTHONUTF8", "1"},
                         {"KESTRELO_DATA_DIR", (fs::path(root()) / "data").string()},
                         {"KESTRELO_APP_VERSION", "0.3.1-test"}};
  for (const auto* o : {&quiet, &streaming}) {
    ASSERT_TRUE(o->ok()) << o->error();
    EXPECT_EQ(o->value()["env"], want_env);
    EXPECT_EQ(o->value()["cwd"], root());
    // Without -u, Python collects what it writes to a pipe in a buffer, and a page would get the
    // lines in late bursts instead of as they are printed.
    EXPECT_EQ(o->value()["stdout_layer"], "FileIO") << "started with -u";
  }
  // A quiet child yields to the window and to runs; a streaming run does not.
  const int own = ::getpriority(PRIO_PROCESS, 0);
  EXPECT_EQ(quiet.value()["niceness"], std::min(own + 5, 19));
  EXPECT_EQ(streaming.value()["niceness"], own);
}

TEST_F(RunnerTest, ArgumentsReachTheChildUnchanged) {
  // These are values that a shell or a joined command line would change: an empty one, blanks, a
  // tab, quotes, a variable and a wildcard. They arrive unchanged only if they are passed as a
  // list.
  const ArgList args = {"",     "-starts-with-dash", "two words", R"({"json": [1, "x"], "k": "v v"})",
                        "中文", "--flag=value",      "tab\there", "'quoted' \"double\" $HOME *"};
  auto quiet = rt.block_on(run_atom_quiet(root(), "echo", args));
  auto streaming = rt.block_on(run_atom(app, root(), "echo", args));
  ASSERT_TRUE(quiet.ok()) << quiet.error();
  ASSERT_TRUE(streaming.ok()) << streaming.error();
  EXPECT_EQ(quiet.value()["argv"], json(args));
  EXPECT_EQ(streaming.value()["argv"], json(args));
}

TEST_F(RunnerTest, AChildThatCannotStart) {
  // One argument beyond the kernel's limit: the probe passes, the exec fails.
  const ArgList args = {std::string(200'000, 'a')};
  const std::string want = fail("启动 python 失败: Argument list too long (cwd=" + root() + ")");
  EXPECT_EQ(show(rt.block_on(run_atom(app, root(), "noop", args))), want);
  EXPECT_EQ(show(rt.block_on(run_atom_quiet(root(), "noop", args))), want);
  auto lines = app.payloads("atom:log");
  // Both forms ran against the same app, so a count of two also shows that the quiet one emitted
  // nothing.
  ASSERT_EQ(lines.size(), 2u) << "the [run] and [cwd] lines come before the start";
  EXPECT_EQ(lines[1], "[cwd] " + root());
}

// Repeats a whole text, which is needed for characters of several bytes; the fill constructor of
// std::string repeats a single byte.
std::string repeat_text(const std::string& unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// The argument after a secret flag is masked, and it still acts as a flag itself. The masking
// cannot know which flags take a value, so in "--phone --token --token S" the second --token is
// hidden as a value and S is hidden after it. A name must match whole: --keyword and --codes stay
// visible.
TEST(ShownCommandLine, SecretsAreMasked) {
  struct Case {
    const char* name;
    ArgList args;
    std::string shown;  // after "[run] py -m m "
  };
  // A payload is parsed and masked by key at each depth, and texts or numbers that no key names
  // are masked too. A masked payload is written out again, hence its sorted keys and missing
  // blanks, while one with nothing to mask keeps its own spelling. What cannot be read is hidden
  // whole, and an empty text or null under a secret key stays, as it gives nothing away.
  const std::vector<Case> cases = {
      {"no arguments", {}, ""},
      {"plain", {"--batch", "b1", "--dry-run"}, "--batch b1 --dry-run"},
      {"password", {"--password", "hunter2"}, "--password ***"},
      {"code", {"--phone", "13800000000", "--code", "123456"}, "--phone 13800000000 --code ***"},
      {"token", {"--token", "t"}, "--token ***"},
      {"api key", {"--api-key", "sk-1"}, "--api-key ***"},
      {"key", {"--key", "k"}, "--key ***"},
      {"secret", {"--secret", "s"}, "--secret ***"},
      {"a value that looks like a flag", {"--password", "--batch"}, "--password ***"},
      {"a secret flag as the value of another flag", {"--phone", "--token", "--token", "S"}, "--phone --token *** ***"},
      {"a secret flag as the value of a secret flag", {"--token", "--password", "P"}, "--token *** ***"},
      {"secret flags one after another", {"--code", "--code", "--code", "C"}, "--code *** *** ***"},
      {"a payload flag as a secret's value",
       {"--token", "--payload", R"({"token":"t"})"},
       R"(--token *** {"token":"***"})"},
      {"a secret flag as the payload", {"--payload", "--token", "T"}, "--payload *** ***"},
      {"joined form", {"--password=hunter2", "--token=t"}, "--password=*** --token=***"},
      {"secret flag last, no value", {"--batch", "b", "--token"}, "--batch b --token"},
      {"similar names are not secrets", {"--keyword", "k", "--codes", "c"}, "--keyword k --codes c"},
      {"payload secrets",
       {"--payload", R"({"user":"u","token":"t","nested":{"secret":"s","list":[{"api_key":"k","n":1}]},"password":5})"},
       R"(--payload {"nested":{"list":[{"api_key":"***","n":1}],"secret":"***"},"password":"***","token":"***","user":"u"})"},
      {"payload without secrets unchanged",
       {"--payload", R"({ "b": 1,  "a": "x" })"},
       R"(--payload { "b": 1,  "a": "x" })"},
      {"payload not JSON hidden whole", {"--payload", "not json"}, "--payload ***"},
      {"payload a list of texts", {"--payload", R"(["pw-1"])"}, R"(--payload ["***"])"},
      {"payload a bare text", {"--payload", R"("pw-2")"}, "--payload ***"},
      {"payload a bare number", {"--payload", "73509810"}, "--payload ***"},
      {"payload lists in lists, a plain key's object kept",
       {"--payload", R"([["pw-3"],{"base_url":"http://kept.example"},7])"},
       R"(--payload [["***"],{"base_url":"http://kept.example"},"***"])"},
      {"payload a list under a plain key",
       {"--payload", R"({"accounts":["pw-4"],"n":2})"},
       R"(--payload {"accounts":["***"],"n":2})"},
      {"payload keys named like a secret in any spelling",
       {"--payload", R"({"courtPassword":"a","access-token":"b","API_KEY":"c","passwd":"d","keyword":"e"})"},
       R"(--payload {"API_KEY":"***","access-token":"***","courtPassword":"***","keyword":"e","passwd":"***"})"},
      {"payload a secret key's list or object hidden whole",
       {"--payload", R"({"token":["a","b"],"secret":{"x":1}})"},
       R"(--payload {"secret":"***","token":"***"})"},
      {"payload an empty secret shows nothing to hide",
       {"--payload", R"({"password":"","token":null})"},
       R"(--payload {"password":"","token":null})"},
      {"payload joined form, a list", {R"(--payload=["pw-5"])"}, R"(--payload=["***"])"},
      {"payload joined form", {R"(--payload={"token":"t"})"}, R"(--payload={"token":"***"})"},
      {"payload key elsewhere is data", {"--name", R"({"token":"t"})"}, R"(--name {"token":"t"})"},
      {"payload too deep to read is hidden whole",
       {"--payload", R"({"token":"t","a":)" + std::string(600, '[') + std::string(600, ']') + "}"},
       "--payload ***"},
      {"a value of 1 KiB in full", {"--folders", std::string(1024, 'a')}, "--folders " + std::string(1024, 'a')},
      {"a longer value by its start and its length",
       {"--folders", std::string(1500, 'a'), "--batch", "b"},
       "--folders " + std::string(200, 'a') + "…（共 1500 字节） --batch b"},
      {"cut before a character, never inside one",
       {std::string(199, 'a') + repeat_text("甲", 400)},
       std::string(199, 'a') + "…（共 1399 字节）"},
  };
  // The fixed start is added here, so the table holds the arguments alone. In its last case, 199
  // letters and 400 characters of three bytes make 1399 bytes. A cut at 200 would split the first
  // of those characters, so it moves back to 199.
  for (const auto& c : cases) EXPECT_EQ(shown_command_line("py", "m", c.args), "[run] py -m m " + c.shown) << c.name;
}

TEST_F(RunnerTest, SecretsReachTheChildButNoEvent) {
  // One secret follows a flag and the other sits inside a payload, so both ways of masking the
  // [run] line are exercised in a real run.
  const ArgList args = {"--phone", "138", "--code", "code-secret-1", "--payload", R"({"password":"pw-secret-2"})"};
  auto outcome = rt.block_on(run_atom(app, root(), "echo", args));
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  // Masking concerns the shown text alone: the child must get the real values, or it could not do
  // its work.
  EXPECT_EQ(outcome.value()["argv"], json(args));
  auto lines = app.payloads("atom:log");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0],
            "[run] " + interpreter() + R"( -m atoms.echo --phone 138 --code *** --payload {"password":"***"})");
  // The child's own RESULT echoes them; that is the child's output, not ours.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i].find("code-secret-1"), std::string::npos) << lines[i];
    EXPECT_EQ(lines[i].find("pw-secret-2"), std::string::npos) << lines[i];
  }
}

TEST(SecretValues, EverySecretTheArgumentsCarryInEveryFormAChildMayPrint) {
  struct Case {
    const char* name;
    ArgList args;
    std::vector<std::string> secrets;
  };
  const std::vector<Case> cases = {
      {"none", {"--batch", "b1"}, {}},
      {"a flag's value", {"--password", "hunter2"}, {"hunter2"}},
      {"every value after a secret flag, one that looks like a flag too",
       {"--phone", "1", "--token", "--token", "S"},
       {"--token", "S"}},
      {"the joined form", {"--token=tok-1"}, {"tok-1"}},
      {"a payload's secret keys, nested",
       {"--payload", R"({"token":"t-1","a":{"password":"p-2"},"user":"u"})"},
       {"p-2", "t-1"}},
      {"a payload that is no JSON is a secret whole", {"--payload", "not json"}, {"not json"}},
      {"a payload's texts and numbers no key names",
       {"--payload", R"([["l-1"],{"accounts":["l-2"],"user":"u"},73509810])"},
       {"l-1", "l-2", "73509810"}},
      {"a bare text payload", {"--payload", R"("l-3")"}, {"l-3"}},
      {"a secret key in another spelling, and every value it holds",
       {"--payload", R"({"courtPassword":"c-1","access_token":["c-2",5]})"},
       {"c-1", "c-2", "5"}},
      {"a list payload in the joined form", {R"(--payload=["j-1"])"}, {"j-1"}},
      {"an empty secret is none", {"--password", ""}, {}},
      {"quotes and characters outside ASCII as JSON escapes them",
       {"--password", "p\"令"},
       {"p\\\"\\u4ee4", "p\\\"令", "p\"令"}},
  };
  for (const auto& c : cases) {
    auto got = secret_values(c.args);
    // The order of the list is not part of this comparison, so both sides are sorted. Duplicates
    // are kept and would fail it.
    std::sort(got.begin(), got.end());
    auto want = c.secrets;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.name;
  }
  EXPECT_EQ(without_secrets("a hunter2 b hunter2", {"hunter2"}), "a *** b ***");
  // The shorter secret is a part of the longer one and is given first. If it were replaced first,
  // "long-***" would be left and show a piece of the other.
  EXPECT_EQ(without_secrets("long-secret and secret", secret_values({"--key", "secret", "--token", "long-secret"})),
            "*** and ***");
  // The mask contains the secret itself. Replacing must go on behind the inserted text, or it
  // would find "*" again without end.
  EXPECT_EQ(without_secrets("x * y", {"*"}), "x *** y");
}

// A child that prints its arguments and fails: its failure text (the
// standard error the quiet form shows, the tail the streaming forms show)
// names none of the secrets it was given.
TEST_F(RunnerTest, AFailureTextNeverCarriesASecretOfTheArguments) {
  // The password has a character outside ASCII, so the child may print it as it is or as an
  // escape, and both spellings have to be masked.
  const ArgList args = {"set-password", "--password", "pw-令-7788", "--payload", R"({"token":"tok-5566"})"};
  KillControl control;
  // The runs are finished, one after the other, before the loop starts. That lets the three
  // answers be held to the same checks.
  const std::vector<std::pair<std::string, Outcome>> forms = {
      {"quiet", rt.block_on(run_atom_quiet(root(), "echo_fail", args))},
      {"streaming", rt.block_on(run_atom(app, root(), "echo_fail", args))},
      {"stoppable", rt.block_on(run_cancellable_module(app, root(), "atoms.echo_fail", args, control))},
  };
  for (const auto& [form, outcome] : forms) {
    ASSERT_FALSE(outcome.ok()) << form;
    const std::string& text = outcome.error();
    // The child's "argv:" must be in the text. Without this check, a failure text that had lost
    // the child's output would pass the search for secrets below.
    EXPECT_NE(text.find("argv:"), std::string::npos) << form << ": " << text;
    EXPECT_NE(text.find("***"), std::string::npos) << form << ": " << text;
    // The password is looked for in pieces, so a mask that covers just part of it is noticed as
    // well.
    for (const char* secret : {"pw-", "7788", "tok-5566", "\\u4ee4"}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << form << " shows " << secret << ": " << text;
    }
  }
}

// ---------------------------------------------------------------------------
// A process the child leaves behind

// It holds the child's stdout and stderr open after the child exited: both
// forms answer with what the child gave, and leave the process running.
TEST_F(RunnerTest, AGrandchildHoldingThePipesDoesNotHoldTheAnswer) {
  fs::path dir = testing::make_temp_dir("wrenby-held");
  // The tag goes into the children's arguments, which lets the cleanup find a process that
  // outlives its run without knowing its id.
  const std::string tag = testing::unique_tag("held");
  struct Form {
    const char* name;
    // A form is started and not waited for, because the test has to look at the processes while
    // the run is going on.
    std::function<std::future<Outcome>(const ArgList&)> start;
    std::string want;
  };
  const std::vector<Form> forms = {
      {"streaming", [&](const ArgList& a) { return rt.spawn(run_atom(app, root(), "steps", a)); },
       ok({{"form", "streaming"}})},
      {"quiet", [&](const ArgList& a) { return rt.spawn(run_atom_quiet(root(), "steps", a)); },
       ok({{"form", "quiet"}})},
  };
  for (const auto& f : forms) {
    const fs::path pid_file = dir / f.name;
    auto run = f.start({"--tag", tag, "--grandchild", pid_file.string(), "--out",
                        std::string("RESULT {\"form\":\"") + f.name + "\"}", "--err", "last words"});
    // The pid file shows that the grandchild exists before the answer is awaited. Without it, a
    // child that failed to start one would pass for a run that was not held up.
    pid_t grandchild = testing::wait_for_pid_file(pid_file);
    ASSERT_GT(grandchild, 0) << f.name;
    // get() has no limit of its own. Waiting with one first turns a run that hangs on the held
    // pipes into a failure.
    ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << f.name << " waits for the grandchild";
    EXPECT_EQ(show(run.get()), f.want) << f.name;
    EXPECT_TRUE(testing::process_alive(grandchild)) << f.name << ": a finished run ends nothing its child left";
  }
  testing::kill_tagged(tag);
  fs::remove_all(dir);
}

TEST_F(RunnerTest, AFailedRunWithAGrandchildStillShowsTheLastStderrLines) {
  fs::path dir = testing::make_temp_dir("wrenby-held-fail");
  const std::string tag = testing::unique_tag("held-fail");
  // Just the beginning of the failure text is compared. With the grandchild holding the pipe there
  // is no end to wait for, so "boom" may or may not have been read when the answer is made.
  auto run = rt.spawn(run_atom(app, root(), "steps",
                               {"--tag", tag, "--grandchild", (dir / "g").string(), "--err", "boom", "--exit", "3"}));
  ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  // The stderr reader never sees its end here; the text has what it read.
  EXPECT_EQ(show(run.get()).rfind(fail("atoms.steps 退出码 3"), 0), 0u);
  testing::kill_tagged(tag);
  fs::remove_all(dir);
}

// ---------------------------------------------------------------------------
// A child that ends its standard output and runs on

// The exit bound for the runs of one test, restored at its end.
class ScopedExitBound {
 public:
  // The bound is one value for the whole process. The old one is read in the initializer, which
  // runs before the body sets the new one. Copies are forbidden because a second destructor would
  // set the bound again at some later time.
  explicit ScopedExitBound(std::chrono::milliseconds bound) : old_(exit_bound()) { set_exit_bound(bound); }
  ~ScopedExitBound() { set_exit_bound(old_); }
  ScopedExitBound(const ScopedExitBound&) = delete;
  ScopedExitBound& operator=(const ScopedExitBound&) = delete;

 private:
  std::chrono::milliseconds old_;
};

// The two forms that nobody can stop, each a start of the scripted child.
struct UnstoppableForm {
  const char* name;
  std::function<std::future<Outcome>(const ArgList&)> start;
};

// The lambdas refer to the fixture's own app and runtime, which outlive the test body. Parameters
// taken by value would be gone by the time `start` is called.
std::vector<UnstoppableForm> unstoppable_forms(FakeApp& app, TestRuntime& rt) {
  return {
      {"streaming", [&](const ArgList& a) { return rt.spawn(run_atom(app, root(), "steps", a)); }},
      {"quiet", [&](const ArgList& a) { return rt.spawn(run_atom_quiet(root(), "steps", a)); }},
  };
}

// `head` is a copy, so the steps of a case stay unchanged and serve for both forms. The order
// counts: the output steps must come before the one that closes standard output.
ArgList joined(ArgList head, const ArgList& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// It never exits by itself, and a process it started in its group holds
// standard error open: past the bound both are ended and the run answers
// from the output it read, as after an exit with success.
TEST_F(RunnerTest, AChildThatEndsItsOutputAndRunsOnIsEndedAfterTheBound) {
  // The bound is short because each of the six runs has to reach it.
  const ScopedExitBound shortened(std::chrono::milliseconds(50));
  fs::path dir = testing::make_temp_dir("wrenby-bound");
  struct Case {
    const char* name;
    ArgList output;  // the steps before standard output closes
    std::string streaming;
    std::string quiet;
  };
  const std::vector<Case> cases = {
      {"two results", {"--out", R"(RESULT {"n":1})", "--out", R"(RESULT {"n":2})"}, ok({{"n", 2}}), ok({{"n", 1}})},
      {"no RESULT", {"--out", "hello", "--err", "warn"}, fail("atoms.steps 无 RESULT 行"), fail("steps 无 RESULT 行")},
      {"only a malformed RESULT",
       {"--out", "RESULT {oops"},
       fail("atoms.steps 无 RESULT 行"),
       fail("解析 RESULT 失败: " + json_error("{oops"))},
  };
  for (const auto& c : cases) {
    for (const auto& f : unstoppable_forms(app, rt)) {
      // A new tag for each run keeps the later count of live processes from seeing those of the
      // run before.
      const std::string tag = testing::unique_tag("bound");
      const fs::path grandchild_pid = dir / (std::string(f.name) + "-" + tag);
      // The child prints, starts a process that holds standard error, closes its standard output
      // and then waits for a file that nobody creates. So neither its exit nor the end of standard
      // error can finish the run.
      auto run = f.start(joined(c.output, {"--tag", tag, "--stderr-grandchild", grandchild_pid.string(),
                                           "--close-stdout", "--wait-file", (dir / "never").string()}));
      ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready) << f.name << ": " << c.name;
      // The name is a plain C string; making one side a std::string compares the letters, where
      // two pointers would be compared by address.
      EXPECT_EQ(show(run.get()), f.name == std::string("quiet") ? c.quiet : c.streaming) << f.name << ": " << c.name;
      // This shows that the grandchild really started. Without it, the empty list of live
      // processes below would prove nothing.
      const pid_t grandchild = testing::wait_for_pid_file(grandchild_pid);
      EXPECT_GT(grandchild, 0) << f.name << ": " << c.name;
      // A killed process takes a moment to disappear, so the list is asked for repeatedly.
      EXPECT_TRUE(testing::eventually([&] { return testing::live_with_tag(tag).empty(); }))
          << f.name << ": " << c.name << ": a process of its group is left";
      testing::kill_tagged(tag);
    }
  }
  fs::remove_all(dir);
}

// One that exits by itself within the bound is answered by its own status.
TEST_F(RunnerTest, AChildThatExitsWithinTheBoundIsAnsweredByItsOwnStatus) {
  // Ten minutes is longer than the 60 seconds the test waits, so an answer in time comes from the
  // child's own exit. The expected texts tell the same: "退出码 3" needs the real exit code.
  const ScopedExitBound lengthened(std::chrono::minutes(10));
  fs::path dir = testing::make_temp_dir("wrenby-bound-exit");
  struct Case {
    const char* name;
    ArgList output;
    std::string code;
    std::string streaming;
    std::string quiet;
  };
  const std::string R = root();
  const std::vector<Case> cases = {
      {"RESULT, exit 3", {"--out", R"(RESULT {"n":3})"}, "3", fail("atoms.steps 退出码 3"), ok({{"n", 3}})},
      {"RESULT, exit 0", {"--out", R"(RESULT {"n":0})"}, "0", ok({{"n", 0}}), ok({{"n", 0}})},
      {"no RESULT, exit 4",
       {"--out", "hello"},
       "4",
       fail("atoms.steps 退出码 4"),
       fail("cwd=" + R + "\nPYTHONPATH=" + R + "\n")},
  };
  // The number gives the six runs their own files, closed0 and release0 up to 5. A release file
  // left from an earlier run would let the next child go on at once.
  int n = 0;
  for (const auto& c : cases) {
    for (const auto& f : unstoppable_forms(app, rt)) {
      const fs::path closed = dir / ("closed" + std::to_string(n));
      const fs::path release = dir / ("release" + std::to_string(n++));
      auto run = f.start(joined(c.output, {"--close-stdout", "--write-pid", closed.string(), "--wait-file",
                                           release.string(), "--exit", c.code}));
      // The pid file is written after standard output is closed, and the release is given after
      // that. So the exit surely comes later than the end of the output, which is the order under
      // test.
      ASSERT_GT(testing::wait_for_pid_file(closed), 0) << f.name << ": " << c.name;
      std::ofstream(release).put('x');
      ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready) << f.name << ": " << c.name;
      EXPECT_EQ(show(run.get()), f.name == std::string("quiet") ? c.quiet : c.streaming) << f.name << ": " << c.name;
    }
  }
  fs::remove_all(dir);
}

// The stoppable form has a stop: it waits for the exit or for that.
TEST_F(RunnerTest, TheStoppableFormWaitsPastTheBoundForTheExitOrAStop) {
  // The bound is as good as nothing, so a form that kept to it would answer by itself with the
  // RESULT it has read, n = 5, and not with the stop's text.
  const ScopedExitBound shortened(std::chrono::milliseconds(1));
  fs::path dir = testing::make_temp_dir("wrenby-bound-stop");
  const std::string tag = testing::unique_tag("bound-stop");
  KillControl control;
  auto run =
      rt.spawn(run_cancellable_module(app, root(), "atoms.steps",
                                      {"--tag", tag, "--out", R"(RESULT {"n":5})", "--close-stdout", "--write-pid",
                                       (dir / "closed").string(), "--wait-file", (dir / "never").string()},
                                      control));
  // The pid file comes after --close-stdout in the steps, so once it is there the child has closed
  // its output and runs on.
  const pid_t pid = testing::wait_for_pid_file(dir / "closed");
  ASSERT_GT(pid, 0);
  // Its output has ended; what ends the run is the stop, not the bound.
  ASSERT_TRUE(app.wait_for([](const auto& events) {
    return std::any_of(events.begin(), events.end(), [](const auto& e) { return e.payload == R"(RESULT {"n":5})"; });
  }));
  // The stop wins over a RESULT that has already been read: the answer below is "已停止" and not n =
  // 5.
  EXPECT_TRUE(control.kill().ok());
  ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(show(run.get()), fail("已停止"));
  EXPECT_TRUE(testing::eventually([&] { return testing::live_with_tag(tag).empty(); }));
  testing::kill_tagged(tag);
  fs::remove_all(dir);
}

// ---------------------------------------------------------------------------
// Many runs at once

TEST_F(RunnerTest, LongStreamingRunsNeverHoldUpQuietOnes) {
  fs::path dir = testing::make_temp_dir("wrenby-many");
  const std::string release = (dir / "release").string();
  std::vector<std::future<Outcome>> streaming;
  // Four long runs against a runtime made with 4: if a run held its worker while it waits, none
  // would be left for the quiet ones.
  for (int i = 0; i < 4; ++i) {
    const std::string pid_file = (dir / ("pid" + std::to_string(i))).string();
    streaming.push_back(rt.spawn(run_atom(
        app, root(), "steps",
        {"--write-pid", pid_file, "--wait-file", release, "--out", "RESULT {\"n\":" + std::to_string(i) + "}"})));
  }
  // The quiet runs start after all four children are up, so the two kinds surely overlap.
  for (int i = 0; i < 4; ++i) ASSERT_GT(testing::wait_for_pid_file(dir / ("pid" + std::to_string(i))), 0);

  std::vector<std::future<Outcome>> quiet;
  for (int i = 0; i < 32; ++i) quiet.push_back(rt.spawn(run_atom_quiet(root(), "noop", {std::to_string(i)})));
  for (auto& q : quiet) {
    ASSERT_EQ(q.wait_for(std::chrono::minutes(2)), std::future_status::ready) << "a quiet run is stuck";
    EXPECT_EQ(show(q.get()), ok({{"ok", true}}));
  }
  // Waiting for zero seconds just asks. A timeout shows that the long runs were still going when
  // the last quiet one was done.
  for (auto& s : streaming) {
    EXPECT_EQ(s.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "still waiting for the release";
  }

  // One file releases all four. The number in each RESULT then shows that a future got the answer
  // of its own child.
  std::ofstream(release).put('x');
  for (int i = 0; i < 4; ++i) EXPECT_EQ(show(streaming[i].get()), ok({{"n", i}}));
  fs::remove_all(dir);
}

// ---------------------------------------------------------------------------
// Abandoned runs

enum class Abandon { destroy, cancel };

// The parameter says how a run is given up: by destroying the io_context it lives in, or by a
// cancellation signal.
class AbandonedRunTest : public ::testing::TestWithParam<Abandon> {
 protected:
  void SetUp() override { dir = testing::make_temp_dir("wrenby-abandon"); }
  void TearDown() override { fs::remove_all(dir); }

  // Runs `io` on this thread until `pred` holds.
  static bool run_until(asio::io_context& io, const std::function<bool()>& pred) {
    return testing::eventually([&] {
      // poll() stops the context when it runs out of work, and a stopped one does nothing on later
      // calls. restart() makes the next round count. As the context runs on this thread alone,
      // nothing is going on in it when a test destroys it.
      io.poll();
      io.restart();
      return pred();
    });
  }

  FakeApp app;
  fs::path dir;
};

TEST_P(AbandonedRunTest, StreamingChildAndGrandchildAreKilled) {
  const std::string tag = testing::unique_tag("abandon");
  const fs::path child_pid = dir / "child";
  const fs::path grandchild_pid = dir / "grandchild";
  // The context is on the heap so that the test can destroy it in the middle of a run.
  auto io = std::make_unique<asio::io_context>();
  asio::cancellation_signal cancel;
  std::optional<Outcome> result;
  asio::co_spawn(*io,
                 run_atom(app, root(), "steps",
                          {"--tag", tag, "--grandchild", grandchild_pid.string(), "--write-pid", child_pid.string(),
                           "--wait-file", (dir / "never").string()}),
                 asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr, Outcome o) { result = o; }));
  ASSERT_TRUE(run_until(*io, [&] { return fs::exists(child_pid) && fs::exists(grandchild_pid); }));
  // The child and its grandchild both carry the tag. Seeing two here gives the empty list at the
  // end its meaning.
  ASSERT_EQ(testing::live_with_tag(tag).size(), 2u);

  // Destroying the context destroys the suspended coroutine, so the killing has to happen in
  // destructors. The completion handler is not called on this way, and there is no result to look
  // at.
  if (GetParam() == Abandon::destroy) {
    io.reset();
  } else {
    // Coroutines started with co_spawn react by default to terminal cancellation, not to the
    // weaker kinds. The signal just asks: the context has to run on before the result arrives.
    cancel.emit(asio::cancellation_type::terminal);
    ASSERT_TRUE(run_until(*io, [&] { return result.has_value(); }));
    EXPECT_EQ(show(*result), fail("已取消"));
  }
  EXPECT_TRUE(testing::eventually([&] { return testing::live_with_tag(tag).empty(); }));
  testing::kill_tagged(tag);
}

TEST_P(AbandonedRunTest, QuietChildRunsOnAndIsReaped) {
  const std::string tag = testing::unique_tag("abandon-quiet");
  const fs::path child_pid = dir / "child";
  const fs::path release = dir / "release";
  auto io = std::make_unique<asio::io_context>();
  asio::cancellation_signal cancel;
  std::optional<Outcome> result;
  asio::co_spawn(*io,
                 run_atom_quiet(root(), "steps",
                                {"--tag", tag, "--write-pid", child_pid.string(), "--wait-file", release.string()}),
                 asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr, Outcome o) { result = o; }));
  ASSERT_TRUE(run_until(*io, [&] { return fs::exists(child_pid); }));
  pid_t pid = testing::wait_for_pid_file(child_pid);

  if (GetParam() == Abandon::destroy) {
    // The release is given after the count, so the one live process is the child still waiting and
    // not one about to exit.
    io.reset();
    EXPECT_EQ(testing::live_with_tag(tag).size(), 1u) << "a quiet child is never killed by the runner";
    std::ofstream(release).put('x');
    // No context is left to run, so this is a plain repeated check that the process is no longer
    // alive.
    EXPECT_TRUE(testing::eventually([&] { return !testing::process_alive(pid); }));
  } else {
    cancel.emit(asio::cancellation_type::terminal);
    ASSERT_TRUE(run_until(*io, [&] { return result.has_value(); }));
    EXPECT_EQ(show(*result), fail("已取消"));
    EXPECT_EQ(testing::live_with_tag(tag).size(), 1u) << "a quiet child is never killed by the runner";
    std::ofstream(release).put('x');
    // This asks for more than the other branch: the process must be gone from the process table,
    // not merely dead. The context is kept running meanwhile.
    EXPECT_TRUE(run_until(*io, [&] { return !testing::process_exists(pid); })) << "reaped in the background";
  }
  testing::kill_tagged(tag);
}

// The generator puts "Destroyed" and "Cancelled" into the test names where a bare index would
// stand. GoogleTest takes letters, digits and underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(Both, AbandonedRunTest, ::testing::Values(Abandon::destroy, Abandon::cancel),
                         [](const auto& info) { return info.param == Abandon::destroy ? "Destroyed" : "Cancelled"; });

}  // namespace
}  // namespace wrenby::python

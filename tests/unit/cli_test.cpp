/*
 * Tests the command-line front end. parse_args turns argv into either Args or an EarlyExit
 * carrying text and a status, and run takes argv, an extraction callback and a Streams of
 * descriptors. RunTest points standard output and standard error at files in a directory of its
 * own, and its callback records what it was given, logs one info line and one debug line, and then
 * throws failure_ or returns document_. as_unprivileged forks a child that cannot write to
 * directories it does not own, optionally under a file-size limit, to reach write failures. The
 * logger is process-wide, so TearDown switches it off after every run.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "corvelle/cli/app.hpp"
#include "corvelle/cli/args.hpp"
#include "corvelle/core/error.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/output/json.hpp"

namespace corvelle::cli {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::StartsWith;

// Puts a program path in argv[0], so each case lists only its options.
std::vector<std::string> command(std::initializer_list<const char*> args) {
  std::vector<std::string> argv{"/usr/local/bin/corvelle"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

TEST(ParseArgs, DefaultsWhenOnlyTheInputIsGiven) {
  const auto parsed = parse_args(command({"-i", "statement.pdf"}));
  const Args& args = std::get<Args>(parsed);
  EXPECT_EQ(args.input, "statement.pdf");
  EXPECT_FALSE(args.output);
  EXPECT_EQ(args.format, "json");
  EXPECT_FALSE(args.model_dir);
  EXPECT_FALSE(args.verbose);
  EXPECT_FALSE(args.debug);
  EXPECT_EQ(args.debug_output, "./debug_output");
  EXPECT_EQ(args.debug_dpi, 300u);
  EXPECT_EQ(args.debug_level, "standard");
  EXPECT_TRUE(args.debug_html);
  EXPECT_EQ(args.debug_step, "full");
}

// Shows the attached forms "--input=a.pdf" and "-ob.csv". The format is kept as typed ("CSV",
// rejected later by run), and an empty --model-dir stays present but empty rather than absent.
TEST(ParseArgs, ValueFormsAndFlags) {
  const auto parsed =
      parse_args(command({"--input=a.pdf", "-ob.csv", "-f", "CSV", "--model-dir", "", "-v",
                          "--debug", "--debug-html", "--debug-dpi", "0", "--debug-step=table"}));
  const Args& args = std::get<Args>(parsed);
  EXPECT_EQ(args.input, "a.pdf");
  EXPECT_EQ(args.output, fs::path("b.csv"));
  EXPECT_EQ(args.format, "CSV");
  EXPECT_EQ(args.model_dir, std::optional<std::string>(""));
  EXPECT_TRUE(args.verbose);
  EXPECT_TRUE(args.debug);
  EXPECT_EQ(args.debug_dpi, 0u);
  EXPECT_EQ(args.debug_step, "table");
}

// "-" is not taken to mean a standard stream; the run test further down shows that it writes a
// file named "-".
TEST(ParseArgs, LoneHyphenIsAnOrdinaryValue) {
  const auto parsed = parse_args(command({"-i", "-", "-o", "-"}));
  const Args& args = std::get<Args>(parsed);
  EXPECT_EQ(args.input, "-");
  EXPECT_EQ(args.output, fs::path("-"));
}

// The accepted range is 0 to 4294967295, with a leading "+" allowed; one past the top, a sign of
// minus, a fraction, an empty value or leading space each end the parse with usage status 2.
TEST(ParseArgs, DebugDpiTakesEveryUnsigned32BitValueAndNothingElse) {
  const struct {
    const char* value;
    bool accepted;
  } cases[] = {{"0", true},           {"4294967295", true}, {"+72", true},
               {"4294967296", false}, {"72x", false},       {"-1", false},
               {"7.5", false},        {"", false},          {" 72", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto parsed = parse_args(command({"-i", "a.pdf", "--debug-dpi", c.value}));
    if (c.accepted) {
      EXPECT_TRUE(std::holds_alternative<Args>(parsed));
    } else {
      ASSERT_TRUE(std::holds_alternative<EarlyExit>(parsed));
      EXPECT_EQ(std::get<EarlyExit>(parsed).status, 2);
    }
  }
}

TEST(ParseArgs, UsageErrorsStartWithErrorAndEndWithTheHelpHint) {
  const struct {
    std::vector<std::string> argv;
    const char* message;
  } cases[] = {
      {command({}), "the following required arguments were not provided:\n  --input <INPUT>"},
      {command({"-i", "a.pdf", "-f", "csv", "--format", "json"}),
       "the argument '--format <FORMAT>' cannot be used multiple times"},
      {command({"-i", "a.pdf", "-v", "--verbose"}),
       "the argument '--verbose' cannot be used multiple times"},
      {command({"-i", "a.pdf", "--outptu", "x"}),
       "unexpected argument '--outptu' found\n\n  tip: a similar argument exists: '--output'"},
      {command({"-i", "a.pdf", "--zzz"}), "unexpected argument '--zzz' found\n\nUsage:"},
      {command({"-i", "a.pdf", "-x"}), "unexpected argument '-x' found"},
      {command({"-i"}), "a value is required for '--input <INPUT>' but none was supplied"},
      {command({"-i", "--verbose"}), "a value is required for '--input <INPUT>'"},
      {command({"-i", "a.pdf", "--verbose=yes"}), "unexpected value 'yes' for '--verbose' found"},
      {command({"-i", "a.pdf", "b.pdf"}), "unexpected argument 'b.pdf' found"},
      {command({"-i", "a.pdf", "--debug-dpi", "72x"}),
       "invalid value '72x' for '--debug-dpi <DEBUG_DPI>': invalid digit found in string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto parsed = parse_args(c.argv);
    ASSERT_TRUE(std::holds_alternative<EarlyExit>(parsed));
    const auto& exit = std::get<EarlyExit>(parsed);
    EXPECT_EQ(exit.status, 2);
    // Every usage error shares the same frame: "error: " first, a usage line inside, and the help
    // hint last.
    EXPECT_THAT(exit.text, StartsWith(std::string("error: ") + c.message));
    EXPECT_THAT(exit.text, testing::EndsWith("For more information, try '--help'.\n"));
    EXPECT_THAT(exit.text, HasSubstr("Usage: corvelle "));
  }
}

TEST(ParseArgs, HelpAndVersionEndTheParseWithStatusZero) {
  const auto version = std::get<EarlyExit>(parse_args(command({"-V"})));
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.text, "corvelle 0.2.8\n");

  // Help wins over the unknown argument after it and still ends with status 0.
  const auto help = std::get<EarlyExit>(parse_args(command({"--help", "--bogus"})));
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.text,
              StartsWith("Extract structured transaction data from bank statement PDFs\n\n"
                         "Usage: corvelle [OPTIONS] --input <INPUT>\n\nOptions:\n"));
  // Every option's switches line up in one column with the help text after them.
  EXPECT_THAT(help.text, HasSubstr("\n  -i, --input <INPUT>                Input PDF file path\n"));
  EXPECT_THAT(help.text,
              HasSubstr("\n  -f, --format <FORMAT>              Output format: json or csv "
                        "[default: json]\n"));
  EXPECT_THAT(
      help.text,
      HasSubstr("\n      --model-dir <MODEL_DIR>        PP-OCR model directory (default: env "
                "PPOCR_MODEL_DIR or \"models/ppocr\")\n"));
  EXPECT_THAT(help.text,
              HasSubstr("\n      --debug-html                   Generate HTML debug report\n"));
  // Ending on the version line makes that the last option listed.
  EXPECT_THAT(help.text,
              testing::EndsWith("\n  -V, --version                      Print version\n"));
}

// A run of the program with its streams in temporary files and a stand-in pipeline.
class RunTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep directories apart between tests and between concurrent
    // test processes, and remove_all first clears anything left over from an earlier run under the
    // same id.
    dir_ =
        fs::temp_directory_path() / ("corvelle_cli_" + std::to_string(::getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // These descriptors become the program's standard output and error through Streams; out() and
    // err() read the same files back by path. The environment is set so that the default filter
    // applies and log lines carry no colour codes.
    out_ = ::open((dir_ / "stdout").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    err_ = ::open((dir_ / "stderr").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ::unsetenv("CORVELLE_LOG");
    ::setenv("CORVELLE_LOG_STYLE", "never", 1);
  }

  void TearDown() override {
    // The run installed a logger on err_; keep later tests of this process from writing to
    // whatever file reuses that descriptor.
    log::install(log::Filter::parse("off"), log::ColorStyle::Never);
    ::close(out_);
    ::close(err_);
    ::unsetenv("CORVELLE_LOG");
    ::unsetenv("CORVELLE_LOG_STYLE");
    fs::remove_all(dir_);
  }

  // The lambda stands in for the pipeline. extractions_ shows whether run got as far as
  // extraction, and the info and debug lines probe the log filter.
  int run_with(std::vector<std::string> argv) {
    return run(
        argv,
        [this](const fs::path& input, const std::optional<std::string>& model_dir) {
          ++extractions_;
          seen_input_ = input;
          seen_model_dir_ = model_dir;
          log::info("corvelle", "pipeline started");
          log::debug("corvelle", "pipeline detail");
          if (failure_) {
            // Throws a copy of the stored Error, so every later run throws it too.
            throw *failure_;
          }
          // Unless a test fills document_ in, this is an empty StatementData.
          return document_;
        },
        Streams{out_, err_});
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  // Reading the file by path shows everything written through the descriptor so far.
  std::string out() const { return read(dir_ / "stdout"); }
  std::string err() const { return read(dir_ / "stderr"); }

  fs::path dir_;
  int out_ = -1;
  int err_ = -1;
  transaction::StatementData document_;
  std::optional<Error> failure_;
  int extractions_ = 0;
  fs::path seen_input_;
  std::optional<std::string> seen_model_dir_;
};

TEST_F(RunTest, JsonOnStandardOutputEndsWithOneLineFeed) {
  document_.metadata.total_pages = 3;
  EXPECT_EQ(run_with(command({"-i", "a.pdf"})), 0);
  // On standard output the rendered JSON gets one line feed added.
  EXPECT_EQ(out(), output::render_json(document_) + "\n");
  EXPECT_EQ(seen_input_, "a.pdf");
  EXPECT_EQ(seen_model_dir_, std::nullopt);
}

TEST_F(RunTest, CsvOnStandardOutputEndsWithOneLineFeed) {
  EXPECT_EQ(run_with(command({"-i", "a.pdf", "-f", "csv"})), 0);
  // An empty document in CSV is the header line alone.
  EXPECT_EQ(out(),
            "account_number,account_type,date,description,amount,balance,type,page,row_index\n");
}

TEST_F(RunTest, OutputFileHasNoLineFeedHonoursTheUmaskAndIsLogged) {
  const fs::path target = dir_ / "out.json";
  // With a umask of 027 a file created with 0666 comes out as 0640, owner read and write plus
  // group read, which is what the check below expects.
  const mode_t old_mask = ::umask(027);
  const int status = run_with(command({"-i", "a.pdf", "-o", target.c_str(), "--model-dir", ""}));
  ::umask(old_mask);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read(target), output::render_json(document_));
  EXPECT_EQ(out(), "");
  EXPECT_EQ(fs::status(target).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Only the info lines appear at the default filter, the debug line does not, and the output path
  // is logged last.
  EXPECT_THAT(err(), testing::MatchesRegex("\\[[-0-9T:]+Z INFO  corvelle\\] pipeline started\n"
                                           "\\[[-0-9T:]+Z INFO  corvelle\\] Output written to: " +
                                           target.string() + "\n"));
  EXPECT_EQ(seen_model_dir_, std::optional<std::string>(""));
}

TEST_F(RunTest, ExistingOutputFileIsTruncated) {
  const fs::path target = dir_ / "out.csv";
  // The 5000 bytes must vanish entirely, and a file gets no trailing line feed.
  std::ofstream(target) << std::string(5000, 'x');
  EXPECT_EQ(run_with(command({"-i", "a.pdf", "-o", target.c_str(), "-f", "csv"})), 0);
  EXPECT_EQ(read(target),
            "account_number,account_type,date,description,amount,balance,type,page,row_index");
}

TEST_F(RunTest, LoneHyphenAsOutputCreatesAFileOfThatName) {
  const fs::path previous = fs::current_path();
  // The working directory changes so that "-" lands in dir_, and it is restored before any check.
  fs::current_path(dir_);
  const int status = run_with(command({"-i", "a.pdf", "-o", "-"}));
  fs::current_path(previous);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read(dir_ / "-"), output::render_json(document_));
  EXPECT_EQ(out(), "");
}

TEST_F(RunTest, UnsupportedFormatFailsAfterTheExtractionAndWritesNothing) {
  const fs::path target = dir_ / "out.csv";
  // The format is checked only after extraction: the callback ran once and no file was created.
  EXPECT_EQ(run_with(command({"-i", "a.pdf", "-f", "CSV", "-o", target.c_str()})), 1);
  EXPECT_EQ(extractions_, 1);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_THAT(err(), testing::EndsWith("] pipeline started\n"
                                       "Error: Unsupported format: CSV. Use 'json' or 'csv'\n"));
}

TEST_F(RunTest, PipelineFailureIsReportedWithItsCausesAndLeavesTheOutputFileAlone) {
  const fs::path target = dir_ / "out.json";
  std::ofstream(target) << "previous";
  // An Error with a message and one cause prints as "Error:", a blank line, then "Caused by:" with
  // the cause indented.
  failure_ = Error("PP-OCR failed for page 2", {"Failed to load PDF: a.pdf"});
  EXPECT_EQ(run_with(command({"-i", "a.pdf", "-o", target.c_str()})), 1);
  EXPECT_EQ(read(target), "previous");
  EXPECT_THAT(err(), testing::EndsWith("Error: PP-OCR failed for page 2\n\nCaused by:\n"
                                       "    Failed to load PDF: a.pdf\n"));
}

TEST_F(RunTest, OutputInAMissingDirectoryIsTheSystemErrorAlone) {
  const fs::path target = dir_ / "missing" / "out.json";
  EXPECT_EQ(run_with(command({"-i", "a.pdf", "-o", target.c_str()})), 1);
  EXPECT_EQ(extractions_, 1);
  // A failed open is reported as the system message and number alone, after the extraction has
  // already run.
  EXPECT_THAT(err(), testing::EndsWith("Error: No such file or directory (os error 2)\n"));
}

TEST_F(RunTest, OutputNamingAStandardStreamAppendsToItInsteadOfTruncatingIt) {
  // Standard output appended to a log, as the shell's ">> log" leaves it.
  const fs::path log = dir_ / "log";
  std::ofstream(log) << "earlier line\n";
  ::close(out_);
  // Standard output now appends to the log, and /dev/fd/N and /proc/self/fd/N below both name this
  // descriptor.
  out_ = ::open(log.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(out_, 0);
  const std::string fd = std::to_string(out_);
  for (const std::string& name : {"/dev/fd/" + fd, "/proc/self/fd/" + fd}) {
    SCOPED_TRACE(name);
    // The log is reset each time, so each name is checked against the same earlier line.
    std::ofstream(log) << "earlier line\n";
    EXPECT_EQ(run_with(command({"-i", "a.pdf", "-o", name.c_str()})), 0);
    EXPECT_EQ(read(log), "earlier line\n" + output::render_json(document_));
  }
}

TEST_F(RunTest, DanglingLinkAsOutputIsFollowed) {
  const struct {
    const char* name;
    fs::path link_target;  // as stored in the link
    fs::path written;      // where the document lands
  } cases[] = {
      {"absolute", dir_ / "new.json", dir_ / "new.json"},
      {"relative", "sub/new.json", dir_ / "sub" / "new.json"},
      {"link to a dangling link", "hop", dir_ / "hop_target.json"},
  };
  fs::create_directory(dir_ / "sub");
  // "hop" points at a file that does not exist, so the third case follows two dangling links.
  fs::create_symlink(dir_ / "hop_target.json", dir_ / "hop");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path link = dir_ / "link.json";
    fs::remove(link);
    // A relative target such as "sub/new.json" is resolved from the link's own directory, and the
    // link itself has to survive the write.
    fs::create_symlink(c.link_target, link);
    EXPECT_EQ(run_with(command({"-i", "a.pdf", "-o", link.c_str()})), 0) << err();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), c.link_target);
    EXPECT_EQ(read(c.written), output::render_json(document_));
  }
  EXPECT_TRUE(fs::is_symlink(dir_ / "hop"));
}

TEST_F(RunTest, LinkLoopAsOutputIsAnError) {
  // The link points at itself, so resolving it fails with too many levels (40), and the link must
  // be left in place.
  fs::create_symlink("loop.json", dir_ / "loop.json");
  const fs::path link = dir_ / "loop.json";
  EXPECT_EQ(run_with(command({"-i", "a.pdf", "-o", link.c_str()})), 1);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_THAT(err(), testing::EndsWith("Error: Too many levels of symbolic links (os error 40)\n"));
}

TEST_F(RunTest, OutputThatIsTheInputFileIsRefusedBeforeTheExtraction) {
  const fs::path input = dir_ / "statement.pdf";
  std::ofstream(input) << "%PDF-1.4 statement";
  fs::create_hard_link(input, dir_ / "hard.pdf");
  fs::create_symlink("statement.pdf", dir_ / "soft.pdf");
  const fs::path previous = fs::current_path();
  fs::current_path(dir_);
  // The same file reached by a plain path, a "./" path, a hard link and a symbolic link; each is
  // refused before extraction and the input keeps its bytes.
  for (const char* output : {"statement.pdf", "./statement.pdf", "hard.pdf", "soft.pdf"}) {
    SCOPED_TRACE(output);
    // Emptying and rewinding err_ leaves err() with this iteration's output only.
    ASSERT_EQ(::ftruncate(err_, 0), 0);
    ASSERT_EQ(::lseek(err_, 0, SEEK_SET), 0);
    EXPECT_EQ(run_with(command({"-i", input.c_str(), "-o", output})), 1);
    EXPECT_EQ(extractions_, 0);
    EXPECT_EQ(read(input), "%PDF-1.4 statement");
    EXPECT_EQ(err(), "Error: The output file " + std::string(output) + " is the input file " +
                         input.string() + "; refusing to write over it\n");
  }
  // Another file of the same content is written as usual.
  fs::copy_file(input, dir_ / "copy.pdf");
  EXPECT_EQ(run_with(command({"-i", input.c_str(), "-o", "copy.pdf"})), 0);
  fs::current_path(previous);
  EXPECT_EQ(read(dir_ / "copy.pdf"), output::render_json(document_));
}

// The status with which `body` ends in a child process of a user who may not write to a directory
// of mode 0555 that belongs to someone else (root drops to nobody, since root may write anywhere),
// with a file-size limit of `size_limit` bytes when one is given.
int as_unprivileged(const std::function<int()>& body, std::optional<rlim_t> size_limit) {
  // The child inherits out_ and err_, so whatever it writes there is visible to the parent's out()
  // and err() afterwards.
  const pid_t child = ::fork();
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    // setgroups and setgid must come while the process is still root, because setuid gives up the
    // right to change them; exits 100 and 101 mark setup failures apart from run's own 0, 1 and 2.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(100);
    }
    if (size_limit) {
      const struct rlimit limit { *size_limit, *size_limit };
      // With SIGXFSZ ignored, a write past the limit fails with EFBIG ("File too large", os error
      // 27) instead of killing the child.
      std::signal(SIGXFSZ, SIG_IGN);
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        ::_exit(101);
      }
    }
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal reports -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(RunTest, FileInADirectoryThatCannotBeWrittenIsOverwrittenWholeOrLeftAsItWas) {
  const fs::path locked = dir_ / "locked";
  fs::create_directory(locked);
  const fs::path target = locked / "out.json";
  const std::string previous = std::string(3000, 'x') + "\n";
  std::ofstream(target) << previous;
  // The file is writable by anyone (0666) but its directory is 0555, so the unprivileged child can
  // rewrite the file but cannot create a new one beside it.
  fs::permissions(target, fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                              ~fs::perms::others_exec);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  // A document of some 6 KB, more than the size limit below.
  transaction::Account account;
  for (int i = 0; i < 40; ++i) {
    account.transactions.push_back(transaction::Transaction{*Date::from_ymd(2024, 1, 5),
                                                            "GROCERY",
                                                            Decimal::parse("-4.50"),
                                                            std::nullopt,
                                                            transaction::TransactionType::Debit,
                                                            1,
                                                            static_cast<std::uint32_t>(i),
                                                            {}});
  }
  document_.accounts.push_back(account);
  const std::string document = output::render_json(document_);
  ASSERT_GT(document.size(), 4096u);
  const auto write = [&] { return run_with(command({"-i", "a.pdf", "-o", target.c_str()})); };

  // Writing some 6 KB against a 4096-byte limit fails with status 1 and must leave the old 3001
  // bytes exactly as they were.
  EXPECT_EQ(as_unprivileged(write, 4096), 1);
  EXPECT_EQ(read(target), previous);
  EXPECT_THAT(err(), testing::EndsWith("Error: File too large (os error 27)\n"));

  // A document shorter than the old content, and one longer: either replaces it exactly.
  for (const std::size_t transactions : {std::size_t{0}, std::size_t{40}}) {
    SCOPED_TRACE(transactions);
    // Zero transactions give a document shorter than the old content and 40 give a longer one; any
    // leftover tail or cut-off end would break the equality.
    document_.accounts.front().transactions.resize(transactions, account.transactions.front());
    EXPECT_EQ(as_unprivileged(write, std::nullopt), 0) << err();
    EXPECT_EQ(read(target), output::render_json(document_));
  }
  // No temporary or backup file may stay behind, only out.json.
  EXPECT_EQ(std::distance(fs::directory_iterator(locked), fs::directory_iterator()), 1);
  // Restoring write permission lets TearDown remove the directory.
  fs::permissions(locked, fs::perms::owner_all);
}

TEST_F(RunTest, OutputDirectoryThatCannotBeReadStillTakesTheFile) {
  // Files can be made in it, but it cannot be opened to make the rename durable: the document is
  // written all the same, as a run there always was.
  const fs::path drop = dir_ / "drop";
  fs::create_directory(drop);
  // Mode 0333 allows creating files and passing through, but not listing the directory.
  fs::permissions(drop, fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_write |
                            fs::perms::group_exec | fs::perms::others_write |
                            fs::perms::others_exec);
  const fs::path target = drop / "out.json";
  EXPECT_EQ(as_unprivileged(
                [&] {
                  return run_with(command({"-i", "a.pdf", "-o", target.c_str()}));
                },
                std::nullopt),
            0);
  // Listing permission has to return before the directory can be counted and later removed.
  fs::permissions(drop, fs::perms::owner_all);
  EXPECT_EQ(read(target), output::render_json(document_));
  EXPECT_EQ(std::distance(fs::directory_iterator(drop), fs::directory_iterator()), 1);
}

TEST_F(RunTest, ClosedStandardOutputIsReportedNotFatal) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[0]);
  // The read end is closed, so writes fail with EPIPE; with SIGPIPE ignored they return that error
  // instead of killing the test process.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  ::dup2(pipe_fds[1], out_);
  ::close(pipe_fds[1]);
  // out_ is now the pipe's write end, and TearDown closes it like any other.
  const int status = run_with(command({"-i", "a.pdf"}));
  std::signal(SIGPIPE, previous);
  EXPECT_EQ(status, 1);
  EXPECT_THAT(err(),
              HasSubstr("Error: failed to write to standard output: Broken pipe (os error 32)\n"));
}

TEST_F(RunTest, DebugWarnsThreeTimesBeforeThePipelineAndChangesNothingElse) {
  EXPECT_EQ(run_with(command({"-i", "a.pdf", "--debug"})), 0);
  const std::string log = err();
  const auto first =
      log.find("WARN  corvelle] Debug visualization requires the 'debug-viz' feature.\n");
  const auto last = log.find("WARN  corvelle] Proceeding without debug output...\n");
  const auto pipeline = log.find("INFO  corvelle] pipeline started");
  ASSERT_NE(first, std::string::npos) << log;
  ASSERT_NE(last, std::string::npos) << log;
  EXPECT_LT(first, last);
  EXPECT_LT(last, pipeline);
  // Three warnings plus the info line come to four lines; the debug line stays hidden at the
  // default filter.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4);
  EXPECT_EQ(out(), output::render_json(document_) + "\n");
}

TEST_F(RunTest, DebugWarningsFollowTheLogFilter) {
  ::setenv("CORVELLE_LOG", "error", 1);
  EXPECT_EQ(run_with(command({"-i", "a.pdf", "--debug"})), 0);
  // The "error" filter hides the debug warnings along with the info line.
  EXPECT_EQ(err(), "");
}

TEST_F(RunTest, LogFilterVariableWinsOverVerbose) {
  const struct {
    const char* filter;  // nullptr: unset
    bool verbose;
    bool debug_shown;
    bool info_shown;
  } cases[] = {
      {nullptr, false, false, true},
      {nullptr, true, true, true},
      {"info", true, false, true},
      {"warn", false, false, false},
      {"warn,corvelle=debug", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter ? c.filter : "unset");
    ASSERT_EQ(::ftruncate(err_, 0), 0);
    ASSERT_EQ(::lseek(err_, 0, SEEK_SET), 0);
    if (c.filter) {
      ::setenv("CORVELLE_LOG", c.filter, 1);
    } else {
      ::unsetenv("CORVELLE_LOG");
    }
    EXPECT_EQ(run_with(c.verbose ? command({"-i", "a.pdf", "-v"}) : command({"-i", "a.pdf"})), 0);
    EXPECT_EQ(err().find("pipeline detail") != std::string::npos, c.debug_shown);
    EXPECT_EQ(err().find("pipeline started") != std::string::npos, c.info_shown);
  }
}

TEST_F(RunTest, UsageErrorGoesToStandardErrorBeforeAnyLogging) {
  EXPECT_EQ(run_with(command({})), 2);
  EXPECT_EQ(extractions_, 0);
  EXPECT_EQ(out(), "");
  // A usage error comes before the logger is installed, so no timestamped line precedes "error: ".
  EXPECT_THAT(err(), StartsWith("error: "));
}

}  // namespace
}  // namespace corvelle::cli

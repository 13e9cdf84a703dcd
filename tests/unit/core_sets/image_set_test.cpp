// The "image" and "resources" command sets through their command entry, with a stand-in
// decoder: argument checks, replies, and the link between the two sets' table.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "framework/plugins/core/ui_sets.hpp"
#include "framework/testing/fake_app.hpp"
#include "stand_in_platform.hpp"
#include "test_support/temporary_folder.hpp"
#include "test_support/wait.hpp"

namespace {

using namespace std::chrono_literals;
using fw::Json;

using core_sets_test::StandInPlatform;

class ImageSet : public ::testing::Test {
 protected:
  // Every test gets fresh sets over StandInPlatform and a window "main", so calls made from web
  // view "main" have a page to belong to.
  ImageSet() : sets_(fw::core::make_ui_sets(std::make_shared<StandInPlatform>())) { app_.add_window("main"); }

  fw::testing::Reply call(std::string_view set, std::string_view command, Json args, std::string webview = "main") {
    return answer(start(set, command, std::move(args), std::move(webview)));
  }
  // A call handed to its set, not yet waited for.
  fw::testing::FakeApp::Call start(std::string_view set, std::string_view command, Json args,
                                   std::string webview = "main") {
    // The request goes to the set whose name matches, and an expectation fails if that set
    // declines. If no set has the name, the call is returned unhandled and answer waits out its
    // five seconds.
    auto made = app_.call("plugin:" + std::string(set) + "|" + std::string(command), std::move(args), webview);
    for (auto& plugin : sets_.plugins)
      if (plugin->name() == set) {
        EXPECT_TRUE(plugin->handle_command(command, *made.request)) << command << " was declined";
        break;
      }
    return made;
  }
  // A file is read on the worker pool and its image joins the table on the main thread, which
  // is the test's: what was posted runs while the test waits.
  fw::testing::Reply answer(const fw::testing::FakeApp::Call& made) {
    // Alternates running the tasks posted to the main thread with a non-blocking wait(0ms) until a
    // reply arrives or five seconds pass. On timeout it returns a default Reply, so the caller's
    // own expectations fail.
    std::optional<fw::testing::Reply> reply;
    EXPECT_TRUE(test_support::wait_until(
        [&] {
          app_.run_posted();
          return (reply = made.wait(0ms)).has_value();
        },
        5s, "the answer"));
    return reply.value_or(fw::testing::Reply{});
  }
  void page_ended(std::string_view webview) {
    // Every set is told, because images made by one set are closed through the other and share one
    // table.
    for (auto& plugin : sets_.plugins) plugin->page_ended(webview);
  }

  fw::testing::FakeApp app_;
  fw::core::UiSets sets_;
};

// A JSON list of that many sevens, for cases where only the byte count matters.
Json rgba_of(std::size_t bytes) { return Json(std::vector<int>(bytes, 7)); }

TEST_F(ImageSet, MakesImagesFromRgbaAndReadsThemBack) {
  const std::vector<int> rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0};
  // Twelve bytes make a 3 × 1 image at four bytes a pixel, and rgba returns them unchanged.
  const auto made = call("image", "new", Json{{"rgba", rgba}, {"width", 3}, {"height", 1}});
  ASSERT_TRUE(made.ok) << made.value;
  ASSERT_TRUE(made.value.is_number_unsigned());
  EXPECT_EQ(call("image", "size", Json{{"rid", made.value}}).value, (Json{{"width", 3}, {"height", 1}}));
  EXPECT_EQ(call("image", "rgba", Json{{"rid", made.value}}).value, Json(rgba));

  // The platform these sets are built over decodes the bytes "IMG" as a 1 × 2 image. Each image
  // gets its own resource number.
  const auto decoded = call("image", "from_bytes", Json{{"bytes", {'I', 'M', 'G'}}});
  ASSERT_TRUE(decoded.ok) << decoded.value;
  EXPECT_NE(decoded.value, made.value);
  EXPECT_EQ(call("image", "size", Json{{"rid", decoded.value}}).value, (Json{{"width", 1}, {"height", 2}}));
}

TEST_F(ImageSet, RefusesBadArgumentsWithATextAndMakesNothing) {
  // Closing an unknown number through the resources set gets the same text that image size gets
  // for one.
  const auto other = call("resources", "close", Json{{"rid", 12345}});
  struct Case {
    const char* label;
    const char* command;
    Json args;
    std::string rejection;
  };
  // Worked numbers: 3 × 1 needs 3 × 1 × 4 = 12 bytes. 65536 × 16384 is 2^30 pixels, whose 2^32
  // bytes wrap to 0 in 32 bits, so the size limits are checked before any byte count. A rid of
  // 2^53 is the first number a page cannot hold exactly and is refused.
  const Case cases[] = {
      {"byte count short by one", "new", Json{{"rgba", rgba_of(11)}, {"width", 3}, {"height", 1}},
       "the RGBA data has 11 bytes; an image of 3 × 1 needs 12"},
      {"byte count one too many", "new", Json{{"rgba", rgba_of(13)}, {"width", 3}, {"height", 1}},
       "the RGBA data has 13 bytes; an image of 3 × 1 needs 12"},
      {"no pixels", "new", Json{{"rgba", Json::array()}, {"width", 0}, {"height", 5}},
       "the image has no pixels (0 × 5)"},
      {"absurd size whose byte count wraps in 32 bits", "new",
       Json{{"rgba", rgba_of(4)}, {"width", 65536}, {"height", 16384}},
       "the image is too large (65536 × 16384); at most 16777216 pixels and 16384 a side"},
      {"a byte above 255", "new", Json{{"rgba", {1, 2, 3, 256}}, {"width", 1}, {"height", 1}},
       "plugin:image|new: the argument `rgba` must be a list of bytes (whole numbers from 0 to 255), but its item 3 "
       "is 256"},
      {"a negative byte", "new", Json{{"rgba", {1, 2, 3, -1}}, {"width", 1}, {"height", 1}},
       "plugin:image|new: the argument `rgba` must be a list of bytes (whole numbers from 0 to 255), but its item 3 "
       "is -1"},
      {"bytes as a text", "from_bytes", Json{{"bytes", "IMG"}},
       "plugin:image|from_bytes: the argument `bytes` must be a list of bytes (whole numbers from 0 to 255), not a "
       "text"},
      {"width missing", "new", Json{{"rgba", rgba_of(4)}, {"height", 1}},
       "plugin:image|new: the argument `width` is missing"},
      {"a misspelt field", "new", Json{{"rgba", rgba_of(4)}, {"width", 1}, {"height", 1}, {"heigth", 1}},
       "plugin:image|new: there is no argument `heigth`"},
      {"negative height", "new", Json{{"rgba", rgba_of(4)}, {"width", 1}, {"height", -1}},
       "plugin:image|new: the argument `height` must be a whole number of zero or more, not a number"},
      {"width past 32 bits", "new", Json{{"rgba", rgba_of(4)}, {"width", 4294967296ULL}, {"height", 1}},
       "invalid args `width` for command `plugin:image|new`: expected a whole number from 0 to 4294967295"},
      {"not an image", "from_bytes", Json{{"bytes", {1, 2, 3}}}, "cannot decode the image: not an image"},
      {"a folder", "from_path", Json{{"path", "/"}}, "cannot read the image file /: not a regular file"},
      {"a missing file", "from_path", Json{{"path", "/nonexistent/x.png"}},
       "cannot read the image file /nonexistent/x.png: No such file or directory"},
      {"an empty path", "from_path", Json{{"path", ""}}, "the image path is empty"},
      {"size of an unknown number", "size", Json{{"rid", 12345}}, "resource 12345 does not exist or was closed"},
      {"rgba without a number", "rgba", Json::object(), "plugin:image|rgba: the argument `rid` is missing"},
      {"a number beyond what a page holds exactly", "size", Json{{"rid", 1ULL << 53}},
       "plugin:image|size: the argument `rid` must be a resource id (a whole number from 1 below 2^53), not "
       "9007199254740992"},
  };
  for (const auto& c : cases) {
    const auto reply = call("image", c.command, c.args);
    EXPECT_FALSE(reply.ok) << c.label;
    EXPECT_EQ(reply.value, Json(c.rejection)) << c.label;
  }
  // All the refusals together must leave no entry in the shared table.
  EXPECT_EQ(sets_.table->size(), 0u) << "a refused call left something in the table";
  EXPECT_EQ(other.value, "resource 12345 does not exist or was closed");
}

TEST_F(ImageSet, ClosingAnImageEndsItsNumberAndAPagesEndEndsWhatItMade) {
  const auto first = call("image", "from_bytes", Json{{"bytes", {'I', 'M', 'G'}}}).value;
  const auto second = call("image", "from_bytes", Json{{"bytes", {'I', 'M', 'G'}}}).value;
  // Made from web view "other", so ending the "main" page must leave it alone.
  const auto elsewhere = call("image", "from_bytes", Json{{"bytes", {'I', 'M', 'G'}}}, "other").value;

  EXPECT_TRUE(call("resources", "close", Json{{"rid", first}}).ok);
  const auto again = call("resources", "close", Json{{"rid", first}});
  EXPECT_FALSE(again.ok);
  // The number in the text is the rid as its JSON dump, so the check follows whatever number was
  // handed out.
  EXPECT_EQ(again.value, "resource " + first.dump() + " does not exist or was closed");
  EXPECT_FALSE(call("image", "size", Json{{"rid", first}}).ok);

  page_ended("main");
  EXPECT_FALSE(call("image", "size", Json{{"rid", second}}).ok) << "the page's image outlived the page";
  EXPECT_TRUE(call("image", "size", Json{{"rid", elsewhere}}).ok) << "another web view's image ended with this page";
  // Only the image made from "other" is left.
  EXPECT_EQ(sets_.table->size(), 1u);
}

// The peak resident memory of this process since the last reset, in KiB; none where the
// system does not tell.
std::optional<long> peak_kib() {
  // VmHWM is the process's peak resident memory in kB. stol skips the spaces after the colon and
  // stops at " kB".
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return std::nullopt;
}
// Writing "5" to clear_refs resets that peak. It returns false where the write fails, and the
// memory check is then skipped.
bool reset_peak() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

TEST_F(ImageSet, AFileIsLookedAtBeforeItIsReadAndACallRightBehindItStillAnswers) {
  test_support::TemporaryFolder folder("image-files");
  const std::string image = (folder / "image").string();
  std::ofstream(image) << "IMG";
  // A gibibyte that costs no disk: read up to the limit before its size was looked at, it took
  // a second and the limit's worth of memory.
  const std::string sparse = (folder / "sparse.png").string();
  // The file is created empty and then grown to 2^30 bytes with resize_file, so it has size but no
  // data blocks.
  std::ofstream(sparse).flush();
  std::filesystem::resize_file(sparse, 1ULL << 30);
  // Opened for reading as a file is, a pipe waits for a writer that never comes.
  const std::string pipe = (folder / "pipe.png").string();
  // mkfifo makes the named pipe the process's own, readable and writable by the owner only.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

  // The memory check runs only when the peak could be reset and read back.
  const bool peak_known = reset_peak() && peak_kib();
  const long peak_before = peak_kib().value_or(0);
  // All four calls are started before any is awaited, so the "new" call sits behind three file
  // reads and must still get its answer.
  const auto too_large = start("image", "from_path", Json{{"path", sparse}});
  const auto not_a_file = start("image", "from_path", Json{{"path", pipe}});
  const auto read = start("image", "from_path", Json{{"path", image}});
  const auto behind = start("image", "new", Json{{"rgba", rgba_of(4)}, {"width", 1}, {"height", 1}});

  const auto refused = answer(too_large);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "the image file " + sparse + " is too large");
  if (peak_known) {
    // The refusal may raise the peak by less than 16 MiB, far below the file's 1 GiB.
    EXPECT_LT(peak_kib().value_or(0) - peak_before, 16 * 1024) << "KiB taken to refuse the file";
  }
  const auto refused_pipe = answer(not_a_file);
  EXPECT_FALSE(refused_pipe.ok);
  EXPECT_EQ(refused_pipe.value, "cannot read the image file " + pipe + ": not a regular file");
  const auto made = answer(read);
  ASSERT_TRUE(made.ok) << made.value;
  EXPECT_EQ(call("image", "size", Json{{"rid", made.value}}).value, (Json{{"width", 1}, {"height", 2}}));
  EXPECT_TRUE(answer(behind).ok);
  // Two entries: the image read from the file and the one made from RGBA. Both refused files added
  // nothing.
  EXPECT_EQ(sets_.table->size(), 2u);
}

TEST_F(ImageSet, AFileReadForAPageThatEndedMeanwhileIsNotKept) {
  test_support::TemporaryFolder folder("image-files");
  const std::string image = (folder / "image").string();
  std::ofstream(image) << "IMG";
  // The read is started but not awaited. The page ends before answer runs the posted task that
  // would add the image to the table.
  const auto read = start("image", "from_path", Json{{"path", image}});
  page_ended("main");
  const auto reply = answer(read);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(sets_.table->size(), 0u) << "an image stayed that no page can reach or end";

  // The next page of the same web view gets its image.
  EXPECT_TRUE(call("image", "from_path", Json{{"path", image}}).ok);
  // The call after the page's end adds one image, so only the earlier read was dropped.
  EXPECT_EQ(sets_.table->size(), 1u);
}

}  // namespace

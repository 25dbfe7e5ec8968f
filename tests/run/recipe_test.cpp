// Recipes: written and read back, the file found beside the recipe, every
// key checked and an unknown one refused, and the lock on the file.
#include "run/recipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "host/sha256.h"
#include "support/host_rig.h"

namespace kordex::run {
namespace {

// Every test builds its own, and the table test one for each row, so no file written for one case
// is there for the next.
struct RecipeRig {
  test::HostRig rig;
  std::filesystem::path path(const std::string& name) const { return rig.dir() / name; }
  // Hashes the file as it stands at the call, so a second call after a rewrite gives the new hash.
  // The file must exist by then, because the result is dereferenced without a check.
  std::string sha(const std::string& name) const { return *host::sha256_of_file(path(name)); }
};

// Takes a job through recipe_text, a file on disk and read_recipe, then compares field by field.
// The second half changes the data file under a recipe already read.
TEST(Recipe, WrittenAndReadBackWithTheFileBesideIt) {
  RecipeRig r;
  r.rig.write_file("img.hex", ":00000001FF\n");
  JobRequest job;
  job.device = "INTEL:28F010";
  job.algorithm = "FLASH";
  job.mode = 2;
  job.zone = ZoneRequest{0x100, 0x1FF, 0x40};
  job.file = r.path("img.hex");
  job.format = FileFormat::intel;
  job.offset = 0x1F;
  job.fill = files::UnusedFill::ones;
  job.flash_id = 0x89B4;
  // The braces in the output name must come back as written, since the steps are compared whole
  // further down.
  job.steps = {{StepKind::erase, ""}, {StepKind::program, ""}, {StepKind::read, "out{socket}.bin"}};
  std::string error;
  // The name to store is passed apart from job.file, which holds the full path. The job itself
  // carries no hash, yet the recipe read back has one.
  const auto text = recipe_text(job, "img.hex", error);
  ASSERT_TRUE(text) << error;
  r.rig.write_file("job.toml", *text);
  const auto back = read_recipe(r.path("job.toml"), error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->sha256, r.sha("img.hex"));
  EXPECT_EQ(back->job.file, r.path("img.hex"));  // relative to the recipe
  EXPECT_EQ(back->job.device, job.device);
  EXPECT_EQ(back->job.algorithm, job.algorithm);
  EXPECT_EQ(back->job.mode, job.mode);
  EXPECT_EQ(back->job.zone, job.zone);
  EXPECT_EQ(back->job.format, job.format);
  EXPECT_EQ(back->job.offset, job.offset);
  EXPECT_EQ(back->job.fill, job.fill);
  EXPECT_EQ(back->job.flash_id, job.flash_id);
  EXPECT_EQ(back->job.steps, job.steps);
  // An empty string means the hashes agree.
  EXPECT_EQ(recipe_hash_mismatch(*back, r.sha("img.hex")), "");
  // One digit differs and the length stays the same, so only the hash can tell the two files
  // apart.
  r.rig.write_file("img.hex", ":00000001FE\n");
  const std::string changed = recipe_hash_mismatch(*back, r.sha("img.hex"));
  EXPECT_NE(changed.find("its SHA-256 is " + r.sha("img.hex") + ", the recipe's " + back->sha256),
            std::string::npos)
      << changed;
}

TEST(Recipe, ARefusalIsOneLineOfPrintableTextWhateverTheRecipeHolds) {
  // The parser quotes what it saw: a line end and a control byte in it (found
  // by the recipe fuzz target) stay in the one line, as printable text.
  for (const char* text : {"fill = f\n\"f\"\n", "fill = f\x1b[2J\n", "device = \"A\x07\n"}) {
    std::string error;
    EXPECT_FALSE(parse_recipe(text, "job.toml", error)) << text;
    // all_of is true for an empty string, so the next check would pass without a message.
    EXPECT_FALSE(error.empty());
    // The range shuts out line ends (0x0A), escape (0x1B), bell (0x07), delete (0x7F) and every
    // byte from 0x80 up.
    EXPECT_TRUE(std::all_of(error.begin(), error.end(), [](unsigned char c) {
      return c >= 0x20 && c < 0x7F;
    })) << error;
  }
}

TEST(Recipe, EveryKeyIsCheckedAndAnUnknownOneRefused) {
  const std::string sha(64, 'a');
  // Both required keys in valid form, so a row that appends one line can fail only through that
  // line. No f.bin is written: the refusal has to come from the text.
  const std::string ok = "file = \"f.bin\"\nsha256 = \"" + sha + "\"\n";
  struct Case {
    std::string text;
    const char* says;
  };
  // The rows without the prefix test the required keys themselves. The last leaves its quote open,
  // and the message must name the line where that happened.
  const Case cases[] = {
      {ok + "colour = \"red\"\n", "\"colour\" is no key of a recipe"},
      {ok + "mode = \"sideways\"\n", "mode must be 0 to 7"},
      {ok + "zone = \"10-5\"\n", "zone must be START-END"},
      {ok + "format = \"elf\"\n", "format must be bin, intel or motorola"},
      {ok + "offset = \"xyz\"\n", "offset must be 1 to 8 hexadecimal digits"},
      {ok + "fill = \"7\"\n", "fill must be 00, ff or keep"},
      {ok + "id = \"12345\"\n", "id must be 4 hexadecimal digits"},
      {ok + "steps = [\"burn\"]\n", "steps holds \"burn\""},
      {ok + "steps = \"auto\"\n", "steps must be a list"},
      {ok + "device = 7\n", "device must be a text in quotes"},
      {"sha256 = \"" + sha + "\"\n", "file is missing"},
      {"file = \"f.bin\"\n", "sha256 is missing"},
      {"file = \"f.bin\"\nsha256 = \"abc\"\n", "sha256 must be 64 hexadecimal digits"},
      {"file = \"f.bin\nsha256 = 1\n", "line 1"},
  };
  for (const Case& c : cases) {
    RecipeRig r;
    r.rig.write_file("job.toml", c.text);
    std::string error;
    EXPECT_FALSE(read_recipe(r.path("job.toml"), error)) << c.text;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// The command returns 0 when the recipe is written and 2 when it refuses.
TEST(Recipe, TheCommandWritesOneAndRefusesWhatItCannotLock) {
  RecipeRig r;
  r.rig.write_file("img.bin", std::string(64, '\x5A'));
  std::ostringstream out;
  std::ostringstream err;
  const std::string out_path = r.path("sub.toml").string();
  EXPECT_EQ(run_recipe_command({out_path, "--file=" + r.path("img.bin").string(), "--device=GENERAL:27C080",
                                "--id=89A2", "auto"},
                               out, err),
            0)
      << err.str();
  std::string error;
  const auto recipe = read_recipe(r.path("sub.toml"), error);
  ASSERT_TRUE(recipe) << error;
  EXPECT_EQ(recipe->job.flash_id, 0x89A2);
  EXPECT_EQ(recipe->job.steps, (std::vector<Step>{{StepKind::auto_run, ""}}));
  // Looks at the raw text because read_recipe resolves the path against the recipe's directory,
  // which would hide whether a full path had been stored. The command was given the full one.
  EXPECT_NE(r.rig.read_file("sub.toml")->find("file = 'img.bin'"), std::string::npos);  // kept relative

  EXPECT_EQ(run_recipe_command({out_path, "--device=GENERAL:27C080"}, out, err), 2);  // no file
  // A path is given but nothing is there to hash.
  EXPECT_EQ(run_recipe_command({out_path, "--file=" + r.path("missing.bin").string()}, out, err), 2);
  EXPECT_EQ(run_recipe_command({"--file=" + r.path("img.bin").string()}, out, err), 2);  // no OUT
  EXPECT_EQ(run_recipe_command({out_path, "--file=" + r.path("img.bin").string(), "--id=XYZ"}, out, err), 2);
}

}  // namespace
}  // namespace kordex::run

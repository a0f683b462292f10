// The writes of an apply, through the writers the window uses, each read back.
#include "config_text/config_apply.h"

#include "device/commands.h"
#include "device/memory_map.h"
#include "device/report.h"
#include "device/transact.h"
#include "lighting/lighting_model.h"
#include "profiles/key_configuration.h"
#include "shell/atomic_file.h"

namespace hx1 {

namespace {

// Appends to outcome.written the plan lines of one part, in plan order; a profile below 0 takes
// the lines of every profile, otherwise only lines whose profile equals it.
void TakeLines(const ApplyPlan& plan, ApplyPart part, int profile, ApplyOutcome& outcome)
{
    for (const ConfigChange& change : plan.changes) {
        if (change.part == part && (profile < 0 || change.profile == profile))
            outcome.written.push_back(change.text);
    }
}

// The active-profile byte of the settings block, read, changed and read back while no other
// sequence may write the block.
int WriteActiveProfile(DeviceLink& link, int index)
{
    // The sequence lock is held until return, across read, write and read-back, so no other
    // sequence can change the block in between.
    auto sequence = link.lockSequence();
    // The whole block is read first because it is written whole; the write then differs from what
    // the keyboard had only in the active-profile byte.
    SettingsBlock block{};
    int rc = ReadSettingsBlock(link, block.data());
    if (rc != result::Success)
        return rc;
    block[settings_block::ActiveProfile] = static_cast<uint8_t>(index);
    rc = WriteSettingsBlock(link, block.data());
    if (rc != result::Success)
        return rc;
    SettingsBlock back{};
    rc = ReadSettingsBlock(link, back.data());
    // A successful write whose read-back holds another index reports Mismatch; a failed read-back
    // returns its own code.
    if (rc == result::Success && back[settings_block::ActiveProfile] != index)
        rc = result::Mismatch;
    return rc;
}

} // namespace

// Parts are written in ApplyPart order, and each part's lines go to written only after its writes
// succeed, so after a failure written holds exactly the parts that completed.
ApplyOutcome ExecuteApply(DeviceLink& link, ConfigMirror& mirror, const Texts& texts,
                          const ApplyPlan& plan, const std::optional<ColourFilePaths>& colourPaths)
{
    ApplyOutcome outcome;
    // A plan with errors writes nothing; only its first error is reported.
    if (!plan.errors.empty()) {
        outcome.failure = plan.errors.front();
        return outcome;
    }
    if (plan.macroArea || !plan.tables.empty()) {
        const WriteResult written =
            WriteKeyTables(link, mirror, plan.macroArea ? &*plan.macroArea : nullptr, plan.tables);
        if (!written) {
            outcome.failure = DescribeWriteResult(written, &texts);
            return outcome;
        }
        TakeLines(plan, ApplyPart::KeysAndMacros, -1, outcome);
    }
    if (!plan.lighting.empty()) {
        // The lighting writer writes the current profile's record; each profile takes its turn.
        const int shown = mirror.currentProfile.load();
        LightingModel model(link, mirror, texts, {});
        for (const LightingWrite& write : plan.lighting) {
            // currentProfile is shared state that the lighting writer reads to pick the record;
            // its earlier value is restored on every exit, failures included.
            mirror.currentProfile = write.profile;
            const int rc =
                model.writeLightingField(write.offset, write.bytes.data(), write.bytes.size());
            if (rc != result::Success) {
                mirror.currentProfile = shown;
                outcome.failure = "Writing the lighting of profile " +
                                  std::to_string(write.profile + 1) +
                                  " failed: " + DescribeResult(rc) + ".";
                return outcome;
            }
            TakeLines(plan, ApplyPart::Lighting, write.profile, outcome);
        }
        mirror.currentProfile = shown;
    }
    if (!plan.colourFiles.empty()) {
        if (!colourPaths) {
            outcome.failure = "The colour files are not known; the colour sets were not written.";
            return outcome;
        }
        const int shown = mirror.currentProfile.load();
        for (const auto& [profile, text] : plan.colourFiles) {
            const auto path = ColourFilePath(colourPaths->userPrefix, profile);
            std::string error;
            std::error_code ec;
            // create_directories reports errors through ec instead of throwing; a directory that
            // could not be made then shows up as the failure of the write below.
            std::filesystem::create_directories(path.parent_path(), ec);
            if (!WriteFileAtomically(path, std::string_view(text), &error)) {
                mirror.currentProfile = shown;
                outcome.failure = "Writing " + path.string() + " failed: " + error;
                return outcome;
            }
            // The keyboard shows the current set of a profile whose lighting uses them.
            if (plan.colourRowsShown) {
                mirror.currentProfile = profile;
                // Built after currentProfile is switched, so the set it loads belongs to this
                // profile.
                ColourSets sets(link, mirror, colourPaths->userPrefix, colourPaths->templatePrefix);
                const int rc = sets.loadColourSet(true);
                if (rc != result::Success) {
                    mirror.currentProfile = shown;
                    outcome.failure = "Sending the key colours of profile " +
                                      std::to_string(profile + 1) +
                                      " failed: " + DescribeResult(rc) + ".";
                    return outcome;
                }
            }
            TakeLines(plan, ApplyPart::Colours, profile, outcome);
        }
        mirror.currentProfile = shown;
    }
    if (plan.activeProfile) {
        const int rc = WriteActiveProfile(link, *plan.activeProfile);
        // The cache takes the new index only when the write read back equal; any failure leaves -1
        // in it.
        mirror.activeProfileCache = rc == result::Success ? *plan.activeProfile : -1;
        if (rc != result::Success) {
            outcome.failure = "Setting the active profile failed: " + DescribeResult(rc) + ".";
            return outcome;
        }
        TakeLines(plan, ApplyPart::ActiveProfile, -1, outcome);
    }
    return outcome;
}

} // namespace hx1

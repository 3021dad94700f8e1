// Listeners of a record file: the default event routing, the listener list (reference counts, order,
// removal during a walk, deactivation) and checkpoints of the selection.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "ZdFile.h"
#include "ZdFileListener.h"
#include "ZdFileTestSupport.h"
#include "ZdLock.h"
#include "ZdRaised.h"
#include "ZdTransaction.h"

namespace {

using namespace zdfiletest;
using Events = std::vector<std::string>;

// Uses the same fixture helpers as the access tests.
class ZdFileListenerTest : public ZdFileFixture {};

// Hears only ActionHandler: what the default handlers route to it.
class ActionRecorder : public ZdFileListener {
public:
  // Throws when fail is set, to test how a listener failure travels back up the call path.
  void ActionHandler(ZdFile&, char code, int32_t n) override {
    if (fail) ZdGenerateException("listener failed", "ActionRecorder");
    actions.push_back({code, n});
  }
  // Pairs of action code and record number, in arrival order.
  std::vector<std::pair<int, int32_t>> actions;
  bool fail = false;
};

// Runs a piece of code when it hears a refresh.
class RefreshHook : public ZdFileListener {
public:
  // The hook can change the listener list from inside an announcement.
  explicit RefreshHook(std::function<void()> onRefresh) : onRefresh_(std::move(onRefresh)) {}
  void FLRefresh(ZdFile&) override { onRefresh_(); }

private:
  std::function<void()> onRefresh_;
};

// Each default handler forwards one action code with a record number, or -1 when the event has
// none. Insert and add give 0, delete and remove 1, destroy 2, modify and change 3, refresh 4,
// open 5, begun 6, ended 7. For a change, the new number (9) is passed, not the old one.
TEST_F(ZdFileListenerTest, DefaultHandlersRouteEventsToActionHandler) {
  TestBinFile file;
  ActionRecorder recorder;
  struct Case {
    const char* name;
    std::function<void()> event;
    std::vector<std::pair<int, int32_t>> actions;
  } cases[] = {
      {"FLDestroy", [&] { recorder.FLDestroy(file); }, {{2, -1}}},
      {"FLOpen", [&] { recorder.FLOpen(file); }, {{5, -1}}},
      {"FLRefresh", [&] { recorder.FLRefresh(file); }, {{4, -1}}},
      {"FLTransactionBegun", [&] { recorder.FLTransactionBegun(file); }, {{6, -1}}},
      {"FLTransactionEnded", [&] { recorder.FLTransactionEnded(file); }, {{7, -1}}},
      {"FLRecordDeleted", [&] { recorder.FLRecordDeleted(file, 7); }, {{1, 7}}},
      {"FLRecordInserted", [&] { recorder.FLRecordInserted(file, 7); }, {{0, 7}}},
      {"FLRecordModified", [&] { recorder.FLRecordModified(file, 7); }, {{3, 7}}},
      {"FLRecordRemoved", [&] { recorder.FLRecordRemoved(file, 8, nullptr); }, {{1, 8}}},
      {"FLRecordAdded", [&] { recorder.FLRecordAdded(file, 8, nullptr); }, {{0, 8}}},
      {"FLRecordChanged", [&] { recorder.FLRecordChanged(file, 1, nullptr, 9, nullptr); }, {{3, 9}}},
      {"quiet ones",
       [&] {
         recorder.FLActivate(file);
         recorder.FLDeactivate(file);
         recorder.FLCheckSystemSet(file);
         recorder.FLClose(file);
         recorder.FLLock(file, 0x200);
         recorder.FLUnlock(file, 0x200);
       },
       {}},
  };
  for (const Case& c : cases) {
    recorder.actions.clear();
    c.event();
    EXPECT_EQ(recorder.actions, c.actions) << c.name;
  }

  recorder.fail = true;
  const ZdRaised e = RaisedBy([&] { recorder.FLOpen(file); });
  EXPECT_TRUE(e.raised) << "no exception";
  // The listener's failure keeps a call path naming the handler it passed through.
  EXPECT_NE(e.callpath.find("FLOpen() of ZdFileListener"), std::string::npos);
}

TEST_F(ZdFileListenerTest, ListCountsRegistrationsAndRefusesItself) {
  ZdMultiFileListener list;
  ActionRecorder listener;
  list.Add(&listener);
  // A second Add does not list the listener again but raises its reference count to 2. One Remove
  // unlists it and lowers the count by one. A Remove when it is not listed changes nothing.
  list.Add(&listener);
  EXPECT_EQ(list.GetNumListeners(), 1);
  EXPECT_EQ(listener.GetReferenceCount(), 2);
  list.Remove(&listener);
  EXPECT_EQ(list.GetNumListeners(), 0);
  EXPECT_EQ(listener.GetReferenceCount(), 1);
  list.Remove(&listener);  // not in the list: nothing
  EXPECT_EQ(listener.GetReferenceCount(), 1);
  // ValidateReleased throws while the count is above zero.
  EXPECT_EQ(ErrorOf([&] { listener.ValidateReleased(); }), "Reference count of ZdFileListener is 1 at destruction");
  EXPECT_EQ(ErrorOf([&] { list.Add(&list); }), "Cannot add ZdMultiFileListener to itself");

  // Destroying a listener that is still counted is reported, never thrown.
  auto leftover = std::make_unique<ActionRecorder>();
  list.Add(leftover.get());
  list.Remove(leftover.get());
  list.Add(leftover.get());
  list.Remove(leftover.get());
  // Two add/remove rounds bring the count back to 0, and only then does ValidateReleased stay
  // quiet.
  EXPECT_EQ(leftover->GetReferenceCount(), 0);
  EXPECT_NO_THROW(leftover->ValidateReleased());
  leftover.reset();
}

TEST_F(ZdFileListenerTest, EventsReachTheLastAddedFirstAndAFailureStopsTheWalk) {
  TestBinFile file;
  OpenFile(file, 2);
  std::vector<std::string> log;
  RecordingListener a("A", &log);
  ActionRecorder failing;
  RecordingListener b("B", &log);
  file.AddActionListener(&a);
  file.AddActionListener(&failing);
  // The walk goes B, failing, A: newest first.
  file.AddActionListener(&b);

  // The recorder hears no check event, so only B and A log it.
  file.CheckSystemSet();
  EXPECT_EQ(log, (Events{"B:CheckSystemSet", "A:CheckSystemSet"}));

  log.clear();
  failing.fail = true;
  // The throw from the failing listener stops the walk, so A never hears the refresh. The call
  // path shows each level: listener, list, file.
  const ZdRaised e = RaisedBy([&] { file.Refresh(); });
  EXPECT_TRUE(e.raised) << "no exception";
  const std::string& path = e.callpath;
  EXPECT_NE(path.find("FLRefresh() of ZdFileListener"), std::string::npos) << path;
  EXPECT_NE(path.find("FLRefresh() of ZdMultiFileListener"), std::string::npos) << path;
  EXPECT_NE(path.find("Refresh() of ZdFile"), std::string::npos) << path;
  EXPECT_EQ(log, Events{"B:Refresh"});

  for (ZdFileListener* l : std::initializer_list<ZdFileListener*>{&a, &failing, &b}) file.RemoveActionListener(l);
}

TEST_F(ZdFileListenerTest, ListenersLeavingDuringAWalkDoNotDisturbIt) {
  TestBinFile file;
  OpenFile(file, 2);
  std::vector<std::string> log;
  RecordingListener a("A", &log);
  RecordingListener b("B", &log);
  file.AddActionListener(&a);
  // Taking a checkpoint registers it as a listener between A and B, making three.
  std::unique_ptr<ZdFileCheckPoint> checkpoint(file.GetCheckPoint());
  file.AddActionListener(&b);
  EXPECT_EQ(file.GetListeners().GetNumListeners(), 3);

  file.Refresh();  // the checkpoint expires and leaves the list in the middle of the walk
  EXPECT_EQ(log, (Events{"B:Refresh", "A:Refresh"}));
  EXPECT_TRUE(checkpoint->GetIsModified());
  EXPECT_EQ(file.GetListeners().GetNumListeners(), 2);

  // A listener that removes others while it is called: the walk stays within the list.
  log.clear();
  // Added last, this hook is called first and removes A and B before their turn, so neither hears
  // the refresh.
  RefreshHook remover([&] {
    file.RemoveActionListener(&a);
    file.RemoveActionListener(&b);
  });
  file.AddActionListener(&remover);
  file.Refresh();
  EXPECT_EQ(log, Events{});
  EXPECT_EQ(file.GetListeners().GetNumListeners(), 1);
  file.RemoveActionListener(&remover);
}

// Listeners that come and go during an announcement: it reaches every listener that was registered when it
// began and is still registered at its turn, each exactly once; one added during it hears the next one.
TEST_F(ZdFileListenerTest, AnAnnouncementReachesEachListenerOnce) {
  std::vector<std::string> log;
  RecordingListener a("A", &log);
  RecordingListener late("Late", &log);
  RecordingListener d("D", &log);
  TestBinFile file;
  OpenFile(file, 2);
  bool first = true;
  // Only on the first refresh: removes A, which comes later in the walk, and adds Late, which must
  // not be called in this walk.
  RefreshHook c([&] {
    log.push_back("C:Refresh");
    if (!first) return;
    first = false;
    file.RemoveActionListener(&a);  // not reached yet in this walk
    file.AddActionListener(&late);
  });
  // Removes D on every refresh; on the second walk D is already gone and nothing happens.
  RefreshHook b([&] {
    log.push_back("B:Refresh");
    file.RemoveActionListener(&d);  // already called in this walk
  });
  file.AddActionListener(&a);
  file.AddActionListener(&b);
  file.AddActionListener(&c);
  file.AddActionListener(&d);
  file.Refresh();  // the walk goes D, C, B, A
  // Late joined mid-walk and is not called; A left before its turn. The list is B, C, Late, so
  // Late sits at index 2.
  EXPECT_EQ(log, (Events{"D:Refresh", "C:Refresh", "B:Refresh"}));
  ASSERT_EQ(file.GetListeners().GetNumListeners(), 3);
  EXPECT_EQ(file.GetListeners().GetListener(2), &late);

  log.clear();
  file.Refresh();
  // Late is now newest and heard first; D stays removed.
  EXPECT_EQ(log, (Events{"Late:Refresh", "C:Refresh", "B:Refresh"}));
  file.RemoveActionListener(&b);
  file.RemoveActionListener(&c);
  file.RemoveActionListener(&late);
  EXPECT_EQ(file.GetListeners().GetNumListeners(), 0);
  // Every listener that left the list has a reference count of zero.
  EXPECT_EQ(a.GetReferenceCount() + d.GetReferenceCount() + late.GetReferenceCount(), 0);
}

TEST_F(ZdFileListenerTest, DeactivatedListForwardsNothingNotEvenDestroy) {
  RecordingListener listener;
  {
    TestBinFile file;
    OpenFile(file, 2);
    file.AddActionListener(&listener);
    // Deactivating with false announces nothing, and while the list is off the refresh reaches no
    // one.
    file.DeactivateListeners(false);
    file.Refresh();
    // Passing true announces the state change, as the Activate and Deactivate events show; the
    // second deactivation is ignored.
    file.ActivateListeners(true);
    file.DeactivateListeners(true);
    file.DeactivateListeners(true);  // already deactivated: nothing
    EXPECT_EQ(listener.Events(), (Events{"Activate", "Deactivate"}));
    listener.Clear();
  }
  // The file's destruction sent nothing either, because its list was deactivated.
  EXPECT_EQ(listener.Events(), Events{});
  // The list is gone with its file; the listener was never told to leave it.
  EXPECT_EQ(listener.GetReferenceCount(), 1);
}

// Each case starts from a full selection with a fresh checkpoint. Selection edits, system-set
// checks, read transactions and shared locks leave it valid, and it then restores the full
// selection. Refresh, append, save and reopen expire it, and restoring then fails. Dropping each
// checkpoint empties the listener list by the end.
TEST_F(ZdFileListenerTest, CheckpointExpiresOnTheFirstChangeOfTheFile) {
  TestBinFile file;
  OpenFile(file, 3);
  struct Case {
    const char* name;
    std::function<void()> change;
    bool expires;
  } cases[] = {
      {"narrowed selection", [&] { file.GetSelectionSet().SelectRecord(1, false); }, false},
      {"CheckSystemSet", [&] { file.CheckSystemSet(); }, false},
      {"read transaction", [&] { file.EndTransaction(file.BeginTransaction(false)); }, false},
      {"shared lock", [&] {
         file.Lock(ZdIOLock::READ);
         file.Unlock(ZdIOLock::READ);
       }, false},
      {"Refresh", [&] { file.Refresh(); }, true},
      {"AppendRecord",
       [&] {
         ZdTransaction* t = file.BeginTransaction(true);
         file.AppendRecord(t, nullptr, true);
         file.EndTransaction(t);
       },
       true},
      {"SaveRecord",
       [&] {
         ZdTransaction* t = file.BeginTransaction(false);
         // The save goes through a read-only transaction here and still expires the checkpoint.
         file.SaveRecord(t, nullptr);
         file.EndTransaction(t);
       },
       true},
      {"reopen", [&] { file.Open(Path("foods.tbn").c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file.AllRecords();
    std::unique_ptr<ZdFileCheckPoint> checkpoint(file.GetCheckPoint());
    c.change();
    EXPECT_EQ(checkpoint->GetIsModified(), c.expires);
    if (c.expires) {
      EXPECT_EQ(ErrorOf([&] { file.RestoreCheckPoint(*checkpoint); }),
                "Cannot restore the state of \"" + std::string(file.GetFileName()) +
                    "\" from an expired checkpoint: the file was changed after the checkpoint was taken; take a new "
                    "checkpoint after the change");
    } else {
      checkpoint->Restore();
      EXPECT_EQ(file.GetSelectionSet().GetNumSelected(), file.GetNumRecords());
    }
  }
  EXPECT_EQ(file.GetListeners().GetNumListeners(), 0);
}

TEST_F(ZdFileListenerTest, CheckpointRestoresANarrowedSelection) {
  TestBinFile file;
  OpenFile(file, 5);
  std::unique_ptr<ZdFileCheckPoint> first(file.GetCheckPoint());
  file.GetSelectionSet().ClearAllRecords();
  file.GetSelectionSet().SelectRecord(4, true);
  file.CheckSystemSet();
  std::unique_ptr<ZdFileCheckPoint> narrow(file.GetCheckPoint());
  // A clone of a valid checkpoint registers too: the two checkpoints and the clone make three
  // listeners.
  std::unique_ptr<ZdFileCheckPoint> copy(narrow->Clone());
  EXPECT_EQ(file.GetListeners().GetNumListeners(), 3);

  first->Restore();
  // Called after the restore and before the selection is counted.
  file.CheckSystemSet();
  EXPECT_EQ(file.GetRecordsInSelection(), 5);
  copy->Restore();
  EXPECT_EQ(file.GetRecordsInSelection(), 1);
  EXPECT_EQ(file.GotoFirstRecord(nullptr), 4);

  // A checkpoint let go while still valid leaves the list; two expire on one refresh.
  copy.reset();
  // Dropping a valid checkpoint takes it out of the list; the one refresh then expires both
  // remaining ones, and they leave it.
  EXPECT_EQ(file.GetListeners().GetNumListeners(), 2);
  file.Refresh();
  EXPECT_TRUE(first->GetIsModified());
  EXPECT_TRUE(narrow->GetIsModified());
  EXPECT_EQ(file.GetListeners().GetNumListeners(), 0);
  // A copy of an expired checkpoint is expired too and does not register.
  std::unique_ptr<ZdFileCheckPoint> late(first->Clone());
  EXPECT_TRUE(late->GetIsModified());
  EXPECT_EQ(file.GetListeners().GetNumListeners(), 0);
}

TEST_F(ZdFileListenerTest, CheckpointOfAnotherRecordCountIsRefusedAndTheSelectionReset) {
  TestBinFile file;
  OpenFile(file, 3);
  std::unique_ptr<ZdFileCheckPoint> checkpoint(file.GetCheckPoint());
  // DataAppend adds a fourth record without any event, so the checkpoint still counts as
  // unmodified.
  file.DataAppend(nullptr);  // storage only: no event reaches the checkpoint
  EXPECT_FALSE(checkpoint->GetIsModified());
  // Restoring is still refused because the record count differs (3 against 4). The selection is
  // resized to 4 records with none selected.
  EXPECT_EQ(ErrorOf([&] { file.RestoreCheckPoint(*checkpoint); }),
            "Checkpoint had 3 records in set, but file contains 4 records");
  EXPECT_EQ(file.GetSelectionSet().GetNumRecords(), 4);
  EXPECT_EQ(file.GetRecordsInSelection(), 0);
}

TEST_F(ZdFileListenerTest, CheckpointOutlivingItsFileIsSafe) {
  std::unique_ptr<ZdFileCheckPoint> checkpoint;
  {
    TestBinFile file;
    OpenFile(file, 2);
    checkpoint.reset(file.GetCheckPoint());
  }
  // Once the file is destroyed, the checkpoint reports itself modified, and deleting it afterwards
  // touches no file.
  EXPECT_TRUE(checkpoint->GetIsModified());
  checkpoint.reset();
}

}  // namespace

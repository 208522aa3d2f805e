// The sheets' view models over fixed states: what each shows for a phase, when a sheet
// closes and with what, and what the switch sheet refuses while busy.
#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtTest/QSignalSpy>

#include "features/access/models/enter_key_model.h"
#include "features/access/models/qr_code_item.h"
#include "features/access/models/switch_key_model.h"
#include "features/access/models/telegram_login_model.h"

namespace qor::sheets {
namespace {

using namespace redeem;

// The same fixed clock as the profile tests; the entry helper below dates its keys from it.
const QDateTime kNow(QDate(2026, 6, 15), QTime(12, 0), Qt::UTC);

TEST(EnterKeyModel, WordsEachPhaseWhereTheTabShowsIt) {
  struct Row {
    const char* name;
    RedeemPhase phase;
    bool busy;
    const char* banner;
    const char* fieldError;
    bool enrollFailed;
  };
  // Rate limiting without a retry-after is expected to word a 60-second wait in the banner.
  // Not-found goes to the field error, and already-bound goes to the banner. A failure to enrol
  // after redeeming sets only enrollFailed.
  const Row rows[] = {
      {"idle", RedeemIdle{}, false, "", "", false},
      {"loading", RedeemLoading{}, true, "", "", false},
      {"rate limited without retry-after", RedeemFailure{RedeemRateLimitedError{}}, false,
       "Слишком много попыток. Попробуйте через 60 сек.", "", false},
      {"not found", RedeemFailure{RedeemNotFoundError{}}, false, "",
       "Ключ не распознан. Проверьте формат QOR-XXXX-XXXX-XXXX.", false},
      {"already bound", RedeemFailure{RedeemAlreadyBoundError{}}, false,
       "Этот ключ уже активирован на другом устройстве. Купите новый.", "", false},
      {"enrol failed", EnrollPostRedeemFailure{}, false, "", "", true},
  };
  for (const Row& row : rows) {
    EnterKeyModel model({});
    model.setPhase(row.phase);
    EXPECT_EQ(model.busy(), row.busy) << row.name;
    EXPECT_EQ(model.bannerText(), QString::fromUtf8(row.banner)) << row.name;
    // showBanner must be true exactly when the row's banner literal is non-empty, which is checked
    // through its first byte.
    EXPECT_EQ(model.showBanner(), *row.banner != '\0') << row.name;
    EXPECT_EQ(model.fieldError(), QString::fromUtf8(row.fieldError)) << row.name;
    EXPECT_EQ(model.enrollFailed(), row.enrollFailed) << row.name;
  }
}

TEST(EnterKeyModel, AnEditAfterAFailureClearsItAndTheCodeIsFormatted) {
  int resets = 0;
  EnterKeyActions actions;
  actions.reset = [&] { ++resets; };
  EnterKeyModel model(actions);
  // edited returns a map whose text is the formatted code: "qor7kq3" becomes "QOR-7KQ3",
  // upper-cased with a dash after the prefix.
  const QVariantMap typed = model.edited(QStringLiteral("qor7kq3"));
  EXPECT_EQ(typed.value("text").toString(), "QOR-7KQ3");
  EXPECT_EQ(resets, 0) << "an edit without a failure changes nothing";
  model.setPhase(RedeemFailure{RedeemNotFoundError{}});
  // Only after a failure phase does an edit call reset, once per edit.
  model.edited(QStringLiteral("QOR-7KQ3-M"));
  EXPECT_EQ(resets, 1);
}

TEST(EnterKeyModel, ClosesWithTrueOnlyWhenTheSubmitEndedEnrolled) {
  RedeemPhase next;
  EnterKeyModel* target = nullptr;
  EnterKeyActions actions;
  // The action sets the next phase on the model and then calls done synchronously, so finished can
  // be checked as soon as submit returns.
  actions.submit = [&](const QString&, std::function<void()> done) {
    target->setPhase(next);
    done();
  };
  EnterKeyModel model(actions);
  // target is filled in only after construction, because the action captures it before the model
  // exists; it is read only when submit runs.
  target = &model;
  QSignalSpy finished(&model, &EnterKeyModel::finished);
  next = RedeemFailure{RedeemNotFoundError{}};
  model.submit(QStringLiteral("QOR-AAAA-BBBB-CCCC"));
  EXPECT_EQ(finished.count(), 0);
  next = RedeemEnrolled{};
  model.submit(QStringLiteral("QOR-AAAA-BBBB-CCCC"));
  ASSERT_EQ(finished.count(), 1);
  // finished carries one bool; front().front() is the first argument of the first emission.
  EXPECT_TRUE(finished.front().front().toBool());
}

// The enrolled view shows at once, and finished follows later. The test waits up to 2000 ms and
// expects at least 340 ms, leaving 10 ms of slack below 350 for timer granularity.
TEST(TelegramLoginModel, ClosesThreeHundredFiftyMillisecondsAfterEnrolment) {
  TelegramLoginModel model({});
  QSignalSpy finished(&model, &TelegramLoginModel::finished);
  model.setPhase(signin::TgLoginActivating{3, std::nullopt});
  QElapsedTimer clock;
  clock.start();
  model.setPhase(signin::TgLoginEnrolled{});
  EXPECT_EQ(model.view(), "enrolled");
  ASSERT_TRUE(finished.wait(2000));
  EXPECT_GE(clock.elapsed(), 340);
  EXPECT_TRUE(finished.front().front().toBool());
}

TEST(TelegramLoginModel, ShowsTheWaitWithTheLateNoteFromSixtySecondsAndCopiesTheCodeWithoutDashes) {
  QStringList copied;
  TelegramLoginActions actions;
  actions.copy = [&](const QString& text, const QString& notice) { copied << text << notice; };
  TelegramLoginModel model(actions);
  // The awaiting phase carries the code both bare and dashed; copyCode is expected to copy the
  // bare "ABC123".
  model.setPhase(signin::TgLoginAwaiting{"t", "ABC123", "ABC-123", "https://t.me/x?start=login_t", "", 59, {}});
  EXPECT_EQ(model.view(), "awaiting");
  EXPECT_EQ(model.waitingLine(), "Ждём подтверждения · 59s");
  // At 59 seconds there is no late note; at 60 seconds in the polling phase it appears, so the
  // threshold is 60 inclusive.
  EXPECT_TRUE(model.lateNote().isEmpty());
  model.setPhase(signin::TgLoginPolling{"ABC-123", "https://t.me/x?start=login_t", 60});
  EXPECT_EQ(model.lateNote(), "Бот должен был ответить ✅ Готово. Если ответил — отмените и откройте sheet заново.");
  model.copyCode();
  EXPECT_EQ(copied, QStringList({"ABC123", "Код скопирован"}));
  // A failure with reason no_active_key and retryable false maps to its title and turns off retry.
  model.setPhase(signin::TgLoginFailure{"no_active_key", false});
  EXPECT_EQ(model.failureTitle(), "Нет активного ключа");
  EXPECT_FALSE(model.retryable());
}

TEST(QrCode, EncodesThePayloadIntoASquareOfModules) {
  const QrMatrix matrix = encodeQr(QStringLiteral("https://t.me/qorvpnofficialbot?start=login_abc"));
  // 21 modules per side is the smallest QR symbol size in the QR standard.
  ASSERT_GE(matrix.size, 21);
  // dark holds one flag per module, size squared in total.
  EXPECT_EQ(matrix.dark.size(), std::size_t(matrix.size * matrix.size));
  // The finder pattern's corner module is dark, the one inside its ring light.
  EXPECT_TRUE(matrix.at(0, 0));
  EXPECT_FALSE(matrix.at(1, 1));
  // An empty payload yields a zero-size matrix instead of a symbol.
  EXPECT_EQ(encodeQr(QString()).size, 0);
}

// Builds a remote-only entry that is valid ten days after kNow, with a code made from the id's
// first four characters upper-cased: "next2bbb" gives "QOR-NEXT-AAAA-BBBB".
access::KeyCatalogEntry entry(const QString& id, const QString& status, bool current, bool boundElsewhere = false) {
  access::KeyCatalogEntry e;
  e.accessKeyId = id;
  e.origin = access::KeyOrigin::remoteOnly;
  e.plan = QStringLiteral("monthly");
  e.status = status;
  e.isCurrent = current;
  e.code = QStringLiteral("QOR-%1-AAAA-BBBB").arg(id.left(4).toUpper());
  e.validUntil = kNow.addDays(10);
  api::MeKey key;
  key.accessKeyId = id;
  key.status = status;
  key.plan = e.plan;
  key.isCurrent = current;
  key.validUntil = *e.validUntil;
  // The iOS device's last field is false, unlike the true used for this device in the profile
  // tests; the switch list is expected to leave such keys out.
  if (boundElsewhere) key.boundDevice = api::MeKeyBoundDevice{QStringLiteral("ios"), {}, {}, false};
  e.serverKey = key;
  return e;
}

// The switch actions record each request in switched_ and keep its done callback in pending_, so
// each test decides when and how a switch ends. The catalog holds a current key, a switchable one,
// an expired one and one bound elsewhere.
class SwitchKeyModelTest : public ::testing::Test {
 protected:
  SwitchKeyModelTest() {
    actions_.switchTo = [this](const access::KeyCatalogEntry& e, SwitchKeyActions::Done done) {
      switched_ << e.accessKeyId;
      pending_ = std::move(done);
    };
    actions_.switchById = [this](const QString& id, SwitchKeyActions::Done done) {
      switched_ << "by id " + id;
      pending_ = std::move(done);
    };
    actions_.redeem = [this](const QString& code) { redeemed_ << code; };
    // The model is built only after the actions are filled in, because it takes them at
    // construction.
    model_ = std::make_unique<SwitchKeyModel>(actions_);
    SwitchKeyInputs inputs;
    inputs.catalog = access::KeyCatalogLoaded{{entry("cur1aaaa", "active", true), entry("next2bbb", "active", false),
                                               entry("gone3ccc", "expired", false),
                                               entry("else4ddd", "active", false, true)}};
    inputs.sessionKeyId = "cur1aaaa";
    model_->setInputs(inputs, kNow);
    // open runs after setInputs, so the sheet opens over the loaded catalog.
    model_->open();
  }
  // Finds a key's row by its keyId role, returning -1 when the key is not listed, which tests use
  // to assert that a key is hidden.
  int row(const QString& keyId) {
    for (int i = 0; i < model_->keys()->count(); ++i) {
      if (model_->keys()->value(i, "keyId") == keyId) return i;
    }
    return -1;
  }

  SwitchKeyActions actions_;
  std::unique_ptr<SwitchKeyModel> model_;
  QStringList switched_;
  QStringList redeemed_;
  // Holds the latest switch's completion. Calling it while empty throws std::bad_function_call, so
  // tests call it only after a tap or an enrolled redeem has started a switch.
  SwitchKeyActions::Done pending_;
};

TEST_F(SwitchKeyModelTest, ListsTheCurrentAndTheSwitchableKeysOnly) {
  // Of the four entries, only the current key and the active unbound one are listed; the expired
  // key and the one bound elsewhere are filtered out.
  EXPECT_EQ(model_->keys()->count(), 2);
  EXPECT_EQ(model_->keys()->value(row("cur1aaaa"), "trail"), "current");
  EXPECT_EQ(model_->keys()->value(row("next2bbb"), "trail"), "arrow");
  // Ten remaining days use the compact "10д" form here, unlike the profile tile's wording.
  EXPECT_EQ(model_->keys()->value(row("next2bbb"), "subtitle"), "Месяц · осталось 10д");
  EXPECT_EQ(row("gone3ccc"), -1);
  EXPECT_EQ(row("else4ddd"), -1);
}

TEST_F(SwitchKeyModelTest, RefusesToCloseWhileSwitchingAndSaysWhyThenClosesWithTheOutcome) {
  QSignalSpy finished(model_.get(), &SwitchKeyModel::finished);
  // The tap calls switchTo synchronously with that entry and leaves its done callback pending.
  model_->tapKey(row("next2bbb"));
  ASSERT_EQ(switched_, QStringList{"next2bbb"});
  model_->setProgress("next2bbb", SwitchStage::disconnecting);
  EXPECT_TRUE(model_->busy());
  EXPECT_EQ(model_->progressLabel(), "Отключаем VPN…");
  EXPECT_EQ(model_->closeTooltip(), "Дождитесь окончания");
  EXPECT_EQ(model_->progressNote(), "Не закрывайте окно — это может занять до минуты.");
  // While busy, the other cards dim to 0.45 opacity and stop taking taps.
  EXPECT_EQ(model_->keys()->value(row("cur1aaaa"), "opacity").toDouble(), 0.45);
  EXPECT_FALSE(model_->keys()->value(row("cur1aaaa"), "tappable").toBool());

  // requestClose while busy emits nothing and replaces the note with one that explains why the
  // sheet cannot close.
  model_->requestClose();
  EXPECT_EQ(finished.count(), 0);
  EXPECT_EQ(model_->progressNote(),
            "Смена ключа ещё идёт — закрыть можно после завершения, иначе ключ останется прежним.");
  model_->tapKey(row("cur1aaaa"));
  EXPECT_EQ(switched_.size(), 1) << "no card reacts while busy";

  // Completing with SwitchClosed{true} ends the busy state and closes the sheet with true.
  pending_(SwitchClosed{true});
  ASSERT_EQ(finished.count(), 1);
  EXPECT_TRUE(finished.front().front().toBool());
}

TEST_F(SwitchKeyModelTest, AFailedSwitchShowsItsTextUnderItsCardOrAsABannerWhenTheKeyIsNotListed) {
  model_->tapKey(row("next2bbb"));
  // A failure for a listed key clears busy and puts its text in that card's error role, leaving
  // the banner empty.
  pending_(SwitchFailed{"Ключ не активен", "next2bbb"});
  EXPECT_FALSE(model_->busy());
  EXPECT_EQ(model_->keys()->value(row("next2bbb"), "error"), "Ключ не активен");
  EXPECT_TRUE(model_->switchErrorBanner().isEmpty());

  // inputs() returns the current inputs, so only the redeem phase changes here.
  SwitchKeyInputs inputs = model_->inputs();
  inputs.redeemPhase = RedeemEnrolled{};
  // The enrolled response's key id is what switchById is expected to receive.
  std::get<RedeemEnrolled>(inputs.redeemPhase).response.accessKey.id = "new9zzzz";
  model_->setInputs(inputs, kNow);
  ASSERT_EQ(switched_.back(), "by id new9zzzz") << "a redeem that ended enrolled switches to that key";
  // A failure for an id that is not in the list is shown in the banner instead of under a card.
  pending_(SwitchFailed{"Ключ недоступен для переключения", "new9zzzz"});
  EXPECT_EQ(model_->switchErrorBanner(), "Ключ недоступен для переключения");
}

TEST_F(SwitchKeyModelTest, AFormatErrorInTheAddKeyBlockShowsNoMessage) {
  model_->openAdd();
  EXPECT_TRUE(model_->addOpen());
  // submitAdd passes the raw text to redeem without checking its format first.
  model_->submitAdd("QOR-12");
  EXPECT_EQ(redeemed_, QStringList{"QOR-12"});
  SwitchKeyInputs inputs = model_->inputs();
  inputs.redeemPhase = RedeemFailure{RedeemFormatError{}};
  model_->setInputs(inputs, kNow);
  EXPECT_TRUE(model_->redeemBannerText().isEmpty());
  EXPECT_TRUE(model_->switchErrorBanner().isEmpty());
}

TEST(SwitchKeyModel, WithNoListedKeysShowsPlaceholdersThenTheFailureOrNothingToSwitchTo) {
  SwitchKeyModel model({});
  SwitchKeyInputs inputs;
  // Each comma expression applies the inputs and then reads emptyState. Default inputs give
  // placeholder, a failed local-only catalog with no keys gives failed, and a catalog holding only
  // an expired key gives none.
  EXPECT_EQ((model.setInputs(inputs, kNow), model.emptyState()), "placeholder");
  inputs.catalog = access::KeyCatalogLocalOnly{{}, api::MeNetworkError{}};
  EXPECT_EQ((model.setInputs(inputs, kNow), model.emptyState()), "failed");
  inputs.catalog = access::KeyCatalogLoaded{{entry("gone3ccc", "expired", false)}};
  EXPECT_EQ((model.setInputs(inputs, kNow), model.emptyState()), "none");
}

}  // namespace
}  // namespace qor::sheets

// Recording stand-ins for the desktop interfaces and the VPN and update controllers, so
// the tray, the notifications and the command bridge run without a desktop. Every call
// that matters for ordering is also appended to one shared event list.
#pragma once

#include <QtCore/QStringList>

#include <chrono>
#include <optional>
#include <vector>

#include "core/async/delay.h"
#include "desktop/app_window.h"
#include "desktop/desktop_notifier.h"
#include "desktop/tray_surface.h"
#include "desktop/update_watch.h"
#include "core/vpn/vpn_control.h"

namespace qor::desktop::testing {

// Shared by every fake in one test, so the order of entries across the VPN, window, tray and
// update fakes is the order in which the calls happened.
struct EventLog {
  QStringList events;
};

class FakeVpn : public vpn::VpnControl {
 public:
  explicit FakeVpn(EventLog& log) : log_(log) {}
  vpn::VpnStateNotifier& state() override { return state_; }
  // Only records the call and returns at once without touching the state, so a test that needs a
  // connected VPN sets state() itself.
  async::Task<void> connect() override {
    log_.events << "vpn.connect";
    co_return;
  }
  // Takes a moment, as the real one does, then lands in idle (or in the error given).
  async::Task<void> disconnect() override {
    log_.events << "vpn.disconnect";
    // The 20 ms wait lets a test check that nothing follows vpn.disconnect until vpn.disconnected,
    // which a caller awaiting disconnect must respect.
    co_await async::delay(std::chrono::milliseconds(20));
    state_.set(disconnectEndsIn);
    log_.events << "vpn.disconnected";
  }
  // Read when the delay ends, not when disconnect starts. Set it before the disconnect to make it
  // finish in an error.
  vpn::VpnState disconnectEndsIn = vpn::VpnIdle{};

 private:
  EventLog& log_;
  vpn::VpnStateNotifier state_;
};

class FakeWindow : public AppWindow {
 public:
  explicit FakeWindow(EventLog& log) : log_(log) {}
  void show() override { log_.events << "window.show"; visible = true; }
  void focus() override { log_.events << "window.focus"; }
  void hide() override { log_.events << "window.hide"; visible = false; }
  std::optional<bool> isVisible() const override {
    // answers set to false models a window that cannot report its visibility, so callers get
    // nullopt instead of the flag.
    if (!answers) return std::nullopt;
    return visible;
  }
  void setPreventClose(bool on) override { preventClose = on; }
  void setCloseListener(std::function<void()> l) override { listener = std::move(l); }
  // Logs the prevented form while the guard is on, so a test can tell a blocked close from one
  // that went through.
  void close() override { log_.events << (preventClose ? "window.close(prevented)" : "window.close"); }

  // The person closes the window.
  void personCloses() {
    // With the guard on and a listener installed, the close goes to the listener only and nothing
    // is logged. Otherwise it closes directly.
    if (preventClose && listener) listener();
    else log_.events << "window.close";
  }

  bool visible = true;
  bool answers = true;
  bool preventClose = false;
  std::function<void()> listener;

 private:
  EventLog& log_;
};

class FakeTray : public TraySurface {
 public:
  // One menu entry. Its index in items is the ItemId that addItem returns.
  struct Item {
    QString text;  // empty for a separator
    bool enabled = false;
    bool separator = false;
    std::function<void()> onClick;
  };

  explicit FakeTray(EventLog& log) : log_(log) {}
  std::optional<QString> create(const QString& file) override {
    // The file is recorded even when creation fails. On failure nothing is logged and the failure
    // text is returned.
    iconFile = file;
    if (failure) return failure;
    log_.events << "tray.create";
    return std::nullopt;
  }
  void setTooltip(const QString& text) override { tooltip = text; }
  void setEventHandler(std::function<void(TrayEvent)> h) override { handler = std::move(h); }
  ItemId addItem(const QString& text, bool enabled, std::function<void()> onClick) override {
    items.push_back({text, enabled, false, std::move(onClick)});
    // The id is the index, so the third entry added gets 2. setItem looks ids up with at(), which
    // throws on an unknown id.
    return static_cast<ItemId>(items.size() - 1);
  }
  // A separator takes an index slot too, so an item added after one separator placed third gets id
  // 3.
  void addSeparator() override { items.push_back({{}, false, true, {}}); }
  void setItem(ItemId id, const QString& text, bool enabled) override {
    items.at(id).text = text;
    items.at(id).enabled = enabled;
  }
  bool setContextMenu() override {
    // Counted rather than logged, so tests can see the menu set again without changing the event
    // order.
    ++menuAttached;
    return true;
  }
  void popUpContextMenu() override { log_.events << "tray.popup"; }
  void destroy() override {
    log_.events << "tray.destroy";
    // After destroy, calling handler hits an empty std::function, which throws
    // std::bad_function_call.
    handler = nullptr;
  }

  // Returns the first entry with that label. A label that is missing throws, so a test naming a
  // wrong label fails loudly.
  const Item& item(const QString& text) const {
    for (const Item& i : items)
      if (i.text == text) return i;
    throw std::runtime_error("no menu item " + text.toStdString());
  }
  // Matches the current text, so after relabelling, a test must click the new label.
  void click(const QString& text) const { item(text).onClick(); }
  // The labels in menu order, "-" for a separator.
  QStringList labels() const {
    QStringList out;
    for (const Item& i : items) out << (i.separator ? QStringLiteral("-") : i.text);
    return out;
  }

  std::optional<QString> failure;
  QString iconFile;
  QString tooltip;
  std::vector<Item> items;
  int menuAttached = 0;
  std::function<void(TrayEvent)> handler;

 private:
  EventLog& log_;
};

class FakeUpdates : public UpdateWatch {
 public:
  explicit FakeUpdates(EventLog& log) : log_(log) {}
  std::optional<QString> availableVersion() const override { return version; }
  updates::UpdateApplyState applyState() const override { return apply; }
  void startApply() override { log_.events << "update.start"; }
  void setChangeListener(std::function<void()> l) override { listener = std::move(l); }

  // Both values change before the listener runs, so it reads a matching pair. Without a listener,
  // the change is silent.
  void set(std::optional<QString> v, updates::UpdateApplyState a) {
    version = std::move(v);
    apply = std::move(a);
    if (listener) listener();
  }

  std::optional<QString> version;
  updates::UpdateApplyState apply = updates::UpdateApplyIdle{};
  std::function<void()> listener;

 private:
  EventLog& log_;
};

class FakeNotifier : public DesktopNotifier {
 public:
  struct Shown {
    int id;
    QString title;
    QString body;
    friend bool operator==(const Shown&, const Shown&) = default;
  };
  // Records the identity even when failing. A set failure is returned as the init error.
  std::optional<QString> init(const NotificationIdentity& id) override {
    identity = id;
    return failure;
  }
  // Keeps every call in order, duplicates included, so tests compare the whole sequence.
  void show(int id, const QString& title, const QString& body) override { shown.push_back({id, title, body}); }

  std::optional<QString> failure;
  std::optional<NotificationIdentity> identity;
  std::vector<Shown> shown;
};

}  // namespace qor::desktop::testing

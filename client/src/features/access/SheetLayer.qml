// The access sheets over the window: each shows while it is the open one. Its closing
// goes through the sheets' host, which lets each sheet decide.
import QtQuick
import Qor.Ui
import Qor.Features.Access

Item {
    id: layer
    required property AccessSheets sheets

    EnterKeySheet {
        model: layer.sheets.enterKey
        visible: layer.sheets.current === "enterKey"
        onDismissed: layer.sheets.dismiss()
    }
    TgLoginSheet {
        model: layer.sheets.telegram
        visible: layer.sheets.current === "telegram"
        onDismissed: layer.sheets.dismiss()
    }
    AccountLoginSheet {
        model: layer.sheets.accountLogin
        visible: layer.sheets.current === "accountLogin"
        onDismissed: layer.sheets.dismiss()
    }
    SwitchKeySheet {
        model: layer.sheets.switchKey
        visible: layer.sheets.current === "switchKey"
        onDismissed: layer.sheets.dismiss()
    }
    DesktopOAuthWaitDialog {
        model: layer.sheets.oauthWait
        visible: layer.sheets.current === "oauthWait"
    }
}

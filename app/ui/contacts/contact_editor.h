// The two small dialogs of the contact list: the contact editor (add by number, or edit the name
// and folder of a saved contact) and the folder rename. Neither writes to the store: they hand
// their result to the list, which applies it.
#pragma once

#include "app/ui/store/contact.h"
#include "app/ui/theme/nv_modal.h"

#include <QStringList>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace nevlor {

class ContactEditor : public NvModal {
    Q_OBJECT
public:
    using Done = std::function<void(std::optional<Contact>)>;

    // Opens at once over the window of `anchor`. `done` runs once: with the finished contact on
    // save, with none on Cancel, Escape, a click outside, or when the dialog is closed from outside.
    static ContactEditor* open(QWidget* anchor, const std::optional<Contact>& contact,
                               const std::optional<QString>& initialFolder, const QStringList& folders, Done done);

    bool numberError() const { return _numberError; }
    // The save steps: on a number of nine digits, closes with the contact.
    void save();

    // The contact that the fields describe, or none while the number is not nine digits.
    static std::optional<Contact> build(const std::optional<Contact>& editing, const QString& numberText,
                                        const QString& nameText, const QString& folderText);

private:
    ContactEditor(QWidget* anchor, const std::optional<Contact>& contact, const std::optional<QString>& initialFolder,
                  const QStringList& folders, Done done);
    // While the number error shows: how many digits the field holds, beside it.
    void _showTyped();

    std::optional<Contact> _contact;
    Done _done;
    std::optional<Contact> _result;
    QLineEdit* _id;
    QLineEdit* _name;
    QLineEdit* _folder;
    QLabel* _error;
    QLabel* _typed; // beside the error: how many digits are there now
    bool _numberError = false;
};

class FolderNameDialog : public NvModal {
    Q_OBJECT
public:
    using Done = std::function<void(std::optional<QString>)>;

    // Opens at once; `done` runs once, with the trimmed new name on save, else none.
    static FolderNameDialog* open(QWidget* anchor, const QString& current, Done done);
    // Closes with the trimmed name; an empty name does nothing.
    void save();

private:
    FolderNameDialog(QWidget* anchor, const QString& current, Done done);

    Done _done;
    std::optional<QString> _result;
    QLineEdit* _name;
};

} // namespace nevlor

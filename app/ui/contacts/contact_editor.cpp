#include "contact_editor.h"

#include "app/l10n/app_localizations.h"
#include "app/session/number.h"
#include "app/ui/contacts/number_formatter.h"
#include "app/ui/theme/nv_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <initializer_list>

namespace nevlor {

namespace {

constexpr int editorWidth = 380;
constexpr int nameLimit = 60;
constexpr int folderLimit = 40;

QLabel* fieldLabel(const QString& text)
{
    QLabel* label = nvLabel(Nv::Text::labelLarge);
    label->setText(text);
    return label;
}

// Cancel and Save at the right of the dialog's button row, named `name` + "-cancel" and "-save".
// Cancel closes without a result; Save, or Enter in one of `fields`, runs `save`.
void addCancelSave(NvModal* dialog, const AppLocalizations& l, const QString& name,
                   std::initializer_list<QLineEdit*> fields, const std::function<void()>& save)
{
    QHBoxLayout* buttons = dialog->footer();
    buttons->addStretch(1);
    QPushButton* cancel = nvButton(NvButton::text);
    cancel->setObjectName(name + QStringLiteral("-cancel"));
    cancel->setText(l.cancelButton());
    QPushButton* saveButton = nvButton(NvButton::filled);
    saveButton->setObjectName(name + QStringLiteral("-save"));
    saveButton->setText(l.saveButton());
    buttons->addWidget(cancel);
    buttons->addWidget(saveButton);

    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->finish(false); });
    QObject::connect(saveButton, &QPushButton::clicked, dialog, save);
    for (QLineEdit* field : fields)
        QObject::connect(field, &QLineEdit::returnPressed, dialog, save);
}

// A row of chips that wraps over several lines as needed.
class ChipFlow : public QWidget {
public:
    explicit ChipFlow(QWidget* parent = nullptr)
        : QWidget(parent)
    {}
    void add(QWidget* chip)
    {
        chip->setParent(this);
        _chips.append(chip);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override { return {editorWidth - 48, heightForWidth(editorWidth - 48)}; }
    QSize minimumSizeHint() const override { return {0, heightForWidth(width() > 0 ? width() : editorWidth - 48)}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    int place(int width, bool move) const
    {
        int x = 0, y = 0, line = 0;
        const int gap = 8;
        for (QWidget* chip : _chips) {
            const QSize s = chip->sizeHint().boundedTo(QSize(width, 1000));
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += line + gap;
                line = 0;
            }
            if (move)
                chip->setGeometry(x, y, s.width(), s.height());
            x += s.width() + gap;
            line = std::max(line, s.height());
        }
        return y + line;
    }
    QList<QWidget*> _chips;
};

// Pasted text may carry line breaks, tabs or other control characters: a name is one line.
QString oneLine(QString text)
{
    for (QChar& c : text) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            c = u' ';
    }
    return text.trimmed();
}

} // namespace

// ---- ContactEditor ----------------------------------------------------------------------

ContactEditor* ContactEditor::open(QWidget* anchor, const std::optional<Contact>& contact,
                                   const std::optional<QString>& initialFolder, const QStringList& folders, Done done)
{
    auto* editor = new ContactEditor(anchor, contact, initialFolder, folders, std::move(done));
    editor->NvModal::open(contact ? editor->_name : editor->_id);
    return editor;
}

ContactEditor::ContactEditor(QWidget* anchor, const std::optional<Contact>& contact,
                             const std::optional<QString>& initialFolder, const QStringList& folders, Done done)
    : NvModal(anchor, editorWidth)
    , _contact(contact)
    , _done(std::move(done))
{
    setObjectName(QStringLiteral("contact-editor"));
    const AppLocalizations& l = AppLocalizations::of(anchor);
    QVBoxLayout* c = content();

    QLabel* title = nvLabel(Nv::Text::titleLarge);
    title->setText(contact ? l.editNameAndFolder() : l.addContact());
    c->addWidget(title);
    c->addSpacing(4);

    c->addWidget(fieldLabel(l.editorNumberLabel()));
    _id = new QLineEdit;
    _id->setObjectName(QStringLiteral("edit-id"));
    _id->setAccessibleName(l.editorNumberLabel());
    _id->setFont(Nv::digits(Nv::font(Nv::Text::bodyLarge)));
    NumberFormatter::attach(_id);
    _id->setText(contact ? fmtId(contact->id) : QString());
    _id->setEnabled(!contact);
    c->addWidget(_id);
    _error = nvLabel(Nv::Text::bodySmall, "error");
    _error->setObjectName(QStringLiteral("edit-id-error"));
    _error->setText(l.editorNumberError());
    _error->hide();
    // Beside the error, so that five typed digits do not read as nine: how many there are.
    _typed = nvLabel(Nv::Text::bodySmall, "muted");
    _typed->setObjectName(QStringLiteral("edit-id-typed"));
    _typed->hide();
    auto* errorRow = new QHBoxLayout;
    errorRow->setSpacing(8);
    errorRow->addWidget(_error);
    errorRow->addWidget(_typed);
    errorRow->addStretch(1);
    c->addLayout(errorRow);
    connect(_id, &QLineEdit::textChanged, this, [this] { _showTyped(); });

    c->addWidget(fieldLabel(l.editorNameLabel()));
    _name = new QLineEdit;
    _name->setObjectName(QStringLiteral("edit-name"));
    _name->setAccessibleName(l.editorNameLabel());
    _name->setMaxLength(nameLimit);
    if (contact)
        _name->setText(contact->name.value_or(contact->host.value_or(QString())));
    c->addWidget(_name);

    c->addWidget(fieldLabel(l.folderLabel()));
    _folder = new QLineEdit;
    _folder->setObjectName(QStringLiteral("edit-folder"));
    _folder->setAccessibleName(l.folderLabel());
    _folder->setAccessibleDescription(l.editorFolderHelp());
    _folder->setMaxLength(folderLimit);
    _folder->setText(contact && contact->folder ? *contact->folder : initialFolder.value_or(QString()));
    c->addWidget(_folder);
    QLabel* help = nvParagraph(Nv::Text::bodySmall, "muted");
    help->setText(l.editorFolderHelp());
    c->addWidget(help);

    if (!folders.isEmpty()) {
        auto* chips = new ChipFlow;
        for (const QString& folder : folders) {
            auto* chip = new QToolButton;
            chip->setObjectName(QStringLiteral("editor-chip-") + folder);
            chip->setProperty("nvChip", true);
            chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            chip->setIcon(nvIcon(NvIcon::folder, Nv::theme().onSurfaceVariant, 16));
            chip->setText(chip->fontMetrics().elidedText(folder, Qt::ElideRight, 180));
            chip->setAccessibleName(folder);
            chip->setToolTip(folder);
            chip->setCursor(Qt::PointingHandCursor);
            connect(chip, &QToolButton::clicked, this, [this, folder] { _folder->setText(folder); });
            chips->add(chip);
        }
        c->addWidget(chips);
    }

    addCancelSave(this, l, QStringLiteral("edit"), {_name, _folder}, [this] { save(); });
    connect(this, &NvModal::finished, this, [this](bool accepted) {
        if (_done && !openerGone())
            _done(accepted ? _result : std::nullopt);
    });
}

std::optional<Contact> ContactEditor::build(const std::optional<Contact>& editing, const QString& numberText,
                                            const QString& nameText, const QString& folderText)
{
    QString number = numberText;
    number.remove(u' ');
    if (number.size() != 9)
        return std::nullopt;
    Contact contact;
    contact.id = number;
    const QString name = oneLine(nameText);
    contact.name = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    // Keeping the name that the other computer reported does not make it a name of the user's.
    if (editing && contact.name && editing->host && *contact.name == *editing->host)
        contact.name = std::nullopt;
    const QString folder = oneLine(folderText);
    contact.folder = folder.isEmpty() ? std::nullopt : std::optional<QString>(folder);
    if (editing) {
        contact.host = editing->host;
        contact.mac = editing->mac;
        contact.os = editing->os;
        contact.at = editing->at;
    }
    return contact;
}

void ContactEditor::_showTyped()
{
    int digits = 0;
    for (QChar ch : _id->text())
        digits += ch >= u'0' && ch <= u'9' ? 1 : 0;
    _typed->setVisible(_numberError);
    _typed->setText(AppLocalizations::of(this).editorDigitsTyped(digits));
    _id->setAccessibleDescription(_numberError ? _error->text() + QLatin1Char(' ') + _typed->text() : QString());
}

void ContactEditor::save()
{
    std::optional<Contact> contact = build(_contact, _id->text(), _name->text(), _folder->text());
    if (!contact) {
        // Once shown, the error stays until the dialog closes.
        _numberError = true;
        _error->show();
        _showTyped();
        Nv::tag(_id, "nvError", "true");
        if (_id->isEnabled())
            _id->setFocus();
        return;
    }
    _result = std::move(contact);
    finish(true);
}

// ---- FolderNameDialog -------------------------------------------------------------------

FolderNameDialog* FolderNameDialog::open(QWidget* anchor, const QString& current, Done done)
{
    auto* dialog = new FolderNameDialog(anchor, current, std::move(done));
    dialog->NvModal::open(dialog->_name);
    return dialog;
}

FolderNameDialog::FolderNameDialog(QWidget* anchor, const QString& current, Done done)
    : NvModal(anchor, editorWidth)
    , _done(std::move(done))
{
    setObjectName(QStringLiteral("folder-dialog"));
    const AppLocalizations& l = AppLocalizations::of(anchor);
    QVBoxLayout* c = content();
    QLabel* title = nvLabel(Nv::Text::titleLarge);
    title->setText(l.renameFolder());
    c->addWidget(title);
    c->addSpacing(4);
    c->addWidget(fieldLabel(l.folderLabel()));
    _name = new QLineEdit;
    _name->setObjectName(QStringLiteral("edit-folder-name"));
    _name->setAccessibleName(l.folderLabel());
    _name->setMaxLength(folderLimit);
    _name->setText(current);
    c->addWidget(_name);
    addCancelSave(this, l, QStringLiteral("folder"), {_name}, [this] { save(); });
    connect(this, &NvModal::finished, this, [this](bool accepted) {
        if (_done && !openerGone())
            _done(accepted ? _result : std::nullopt);
    });
}

void FolderNameDialog::save()
{
    const QString name = oneLine(_name->text());
    if (name.isEmpty())
        return;
    _result = name;
    finish(true);
}

} // namespace nevlor

#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;

// The kind of text a field takes: a hint to input methods, never a filter
// (what the user types, pastes or masks stays in the field).
enum class Teclado
{
    texto,
    numero,
    decimal,
    email,
    telefone
};

// A labelled, filled, one-line text field. The label sits above the box, the
// hint is the placeholder, the validator's message shows under the box after
// validar(). The line edit is the "text controller": the field adopts the
// one it is given (pages name it themselves) or makes its own.
// Children: "appTextFieldRotuloLabel", "appTextFieldCampo" (the box),
// "appTextFieldErroLabel".
class AppTextField : public QWidget
{
    Q_OBJECT
public:
    using Validador = std::function<std::optional<QString>(const QString&)>;

    explicit AppTextField(const QString& label, QLineEdit* controller = nullptr, QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return m_lineEdit; }
    QString text() const;
    void setText(const QString& texto);

    QString label() const;
    void setLabel(const QString& label);
    void setHint(const QString& hint);
    void setObscure(bool obscure);
    void setKeyboard(Teclado teclado);
    void setValidator(Validador validador);

    // Runs the validator over the text and shows its message under the box
    // (or clears it). True when valid or when there is no validator. Once an
    // error shows, every edit validates again, so the message follows the text.
    bool validar();
    std::optional<QString> erro() const { return m_erro; }
    // Shows a message that comes from elsewhere (a failed save); nullopt clears.
    void setErro(const std::optional<QString>& mensagem);

    // A control at the right end of the box (a button, a ring); the field
    // takes it over. nullptr removes the current one.
    void setTrailing(QWidget* trailing);
    QWidget* trailing() const { return m_trailing; }

Q_SIGNALS:
    // The user changed the text (typing, pasting, cutting); not emitted for setText.
    void textoAlterado(const QString& texto);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _mostrarErro(const std::optional<QString>& mensagem);

    QLabel* m_rotulo;
    QFrame* m_caixa;
    QHBoxLayout* m_layoutCaixa;
    QLineEdit* m_lineEdit;
    QLabel* m_erroLabel;
    QPointer<QWidget> m_trailing;
    Validador m_validador;
    std::optional<QString> m_erro;
};

#pragma once

#include "ui/widgets/AppTextField.h"

#include <QString>
#include <QWidget>
#include <optional>

class QFrame;
class QLabel;
class QPlainTextEdit;

// A labelled text box of a few lines, in the look of AppTextField (label
// above, filled box, the check's message below), for the free texts of a
// note. Tab leaves the box, so the form is walked with the keyboard alone;
// a length limit cuts what is typed or pasted beyond it.
// Children: "campoMultilinhaRotuloLabel", "campoMultilinhaCampo" (the box),
// "campoMultilinhaErroLabel"; the editor is named by the page.
class CampoMultilinha final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CampoMultilinha)

public:
    CampoMultilinha(const QString& label, int linhas, QWidget* parent = nullptr);

    QPlainTextEdit* editor() const { return m_editor; }
    QString text() const;
    // Replaces the text only when it differs (the caret stays otherwise).
    void setText(const QString& texto);
    // 0: no limit.
    void setMaxLength(int maximo);
    void setValidator(AppTextField::Validador validador);
    bool validar();
    std::optional<QString> erro() const { return m_erro; }
    // Shows a message that comes from elsewhere; nullopt clears.
    void setErro(const std::optional<QString>& mensagem) { _mostrarErro(mensagem); }

Q_SIGNALS:
    // The user changed the text; not emitted for setText.
    void textoAlterado(const QString& texto);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _mostrarErro(const std::optional<QString>& mensagem);

    QLabel* m_rotulo;
    QFrame* m_caixa;
    QPlainTextEdit* m_editor;
    QLabel* m_erroLabel;
    AppTextField::Validador m_validador;
    std::optional<QString> m_erro;
    int m_maximo = 0;
    bool m_programatico = false;
};

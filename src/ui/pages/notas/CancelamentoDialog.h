#pragma once

#include "ui/mixins/Observable.h"

#include <QDialog>
#include <memory>
#include <vector>

class AppButton;
class NotaDetalheController;
class QLabel;
class QPlainTextEdit;

// "Cancelar NFS-e": the reason (up to 255 characters) and the confirmation.
// The workflow's messages show inside the dialog, above the field, and the
// dialog stays open until a cancellation succeeds. Opened with open(), never
// exec(); deletes itself when closed.
// Children: "cancelamentoErroLabel", "motivoCancelamentoTextEdit",
// "fecharCancelamentoButton", "confirmarCancelamentoButton".
class CancelamentoDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CancelamentoDialog)

public:
    static constexpr int maximoMotivo = 255;

    CancelamentoDialog(std::shared_ptr<NotaDetalheController> controller, QWidget* parent);
    ~CancelamentoDialog() override;

    QString motivo() const;

private:
    void _limitar();
    void _confirmar();

    std::shared_ptr<NotaDetalheController> m_controller;
    QLabel* m_erro = nullptr;
    QPlainTextEdit* m_motivo = nullptr;
    AppButton* m_confirmar = nullptr;
    std::vector<Subscription> m_observacoes;
};

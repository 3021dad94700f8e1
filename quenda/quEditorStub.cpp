/*
 * Keeps the editor's main window in a guarded pointer that quCreateEditorForms fills, using the
 * installed factory when one is set and a plain TORVMain otherwise. ORVMain reads it back. This
 * stub's OpenDD only tells the person that the editor is unavailable.
 */
#include "quEditorStub.h"

#include <QPointer>

#include "orvWindowServices.h"

namespace {

// Cleared by itself when its owner frees the window.
QPointer<TORVMain>& EditorMain() {
  static QPointer<TORVMain> main;
  return main;
}

quEditorFormsFactory& Factory() {
  static quEditorFormsFactory factory;
  return factory;
}

}  // namespace

TORVMain::TORVMain(QWidget* owner) : TForm(owner, "ORVMain", "Quenda Data Dictionary Editor", 640, 480) {}

void TORVMain::SetReportDirectory(ZdString folder) { sReportDirectory = std::move(folder); }

bool TORVMain::OpenDD(QObject* /*sender*/, const char* /*qddPath*/, const char* /*databasePath*/) {
  orvGetWindowServices().MessageBox("The data dictionary editor is not available in this version of Quenda.",
                                    "Data Dictionary", orvButtons::OK);
  return false;
}

TORVMain* ORVMain() { return EditorMain(); }

void quCreateEditorForms(QWidget* owner) {
  // An empty factory tests false, so the stub is made; quSetEditorFormsFactory must run before
  // this for the editor's own window.
  EditorMain() = Factory() ? Factory()(owner) : new TORVMain(owner);
}

void quSetEditorFormsFactory(quEditorFormsFactory factory) { Factory() = std::move(factory); }

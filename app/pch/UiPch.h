// Precompiled for the widget library: the core library's headers and the widgets nearly every
// window and dialog uses. Files still include what they use.
#pragma once

#include "pch/CorePch.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

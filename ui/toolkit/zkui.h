#pragma once
// Everything a window built on the toolkit needs.
#include "container.h"
#include "control.h"
#include "dialog_builder.h"
#include "label.h"
#include "paint_manager.h"
#include "richedit.h"
#include "scrollbar.h"
#include "skin_resources.h"
#include "ui_events.h"
#include "window.h"
#include "window_impl_base.h"

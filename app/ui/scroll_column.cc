/*
 * Scrolling here is a window move: an allocation measures the child, gives both adjustments their
 * range and sizes the child's window, and from then on a changed value only shifts that window.
 * The adjustments arrive through the GtkScrollable properties and are shared with whoever set
 * them. Both slots are filled from init until dispose, so layout and realize read them without a
 * null test. The child's window exists only between realize and unrealize, so code that may run
 * outside that span tests for it first.
 */
#include "app/ui/scroll_column.h"

#include <algorithm>

namespace gloamer {

namespace {

// GObject reserves property id 0, so the real ids start at 1; class init binds them to the names
// the interface declares.
enum Property : guint {
  kNoProperty,
  kHAdjustment,
  kVAdjustment,
  kHScrollPolicy,
  kVScrollPolicy,
};

// One of each, the horizontal first.
constexpr int kAxes = 2;

// GObject allocates this zero-filled and runs no constructors, so the pointers start null and both
// policies start as GTK_SCROLL_MINIMUM. The parent has to stay the first member for the casts to
// hold.
struct ScrollColumn {
  GtkBin parent;
  GtkAdjustment* adjustments[kAxes];
  GtkScrollablePolicy policies[kAxes];
  // The child's window, inside the container's own.
  GdkWindow* bin;
};

struct ScrollColumnClass {
  GtkBinClass parent;
};

// NOLINTNEXTLINE: the GObject type macros.
G_DEFINE_TYPE_WITH_CODE(ScrollColumn, scroll_column, GTK_TYPE_BIN,
                        G_IMPLEMENT_INTERFACE(GTK_TYPE_SCROLLABLE, nullptr))

ScrollColumn* asScrollColumn(gpointer p) { return reinterpret_cast<ScrollColumn*>(p); }

// Where the child's window lies: scrolled by the adjustments' values.
void placeBin(ScrollColumn* self) {
  // Before realize there is nothing to move, and no offset is lost: realize reads the values
  // itself. The cast drops fractions, so a value of 120.7 puts the window at -120.
  if (self->bin != nullptr) {
    gdk_window_move(self->bin, -static_cast<int>(gtk_adjustment_get_value(self->adjustments[0])),
                    -static_cast<int>(gtk_adjustment_get_value(self->adjustments[1])));
  }
}

void valueChanged(GtkAdjustment* /*adjustment*/, gpointer self) {
  // Moving the window is all a scroll takes: nothing is laid out again.
  placeBin(asScrollColumn(self));
}

void setAdjustment(ScrollColumn* self, int axis, GtkAdjustment* adjustment) {
  GtkAdjustment*& held = self->adjustments[axis];
  // Null gets past this test on purpose: it swaps whatever is held for a fresh, empty adjustment.
  if (adjustment != nullptr && adjustment == held) {
    return;
  }
  if (held != nullptr) {
    // Others may keep the old adjustment alive, and it would go on calling back into this widget,
    // even after the widget is gone.
    g_signal_handlers_disconnect_by_func(held, reinterpret_cast<gpointer>(&valueChanged), self);
    g_object_unref(held);
  }
  if (adjustment == nullptr) {
    adjustment = gtk_adjustment_new(0, 0, 0, 0, 0, 0);
  }
  // Sinking takes over the floating reference of a new adjustment and adds one to an adjustment
  // already owned, so exactly one reference is held here either way.
  held = GTK_ADJUSTMENT(g_object_ref_sink(adjustment));
  g_signal_connect(held, "value-changed", G_CALLBACK(&valueChanged), self);
  // The next allocation gives the new adjustment its range.
  gtk_widget_queue_resize(GTK_WIDGET(self));
}

void scrollColumnSetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  ScrollColumn* self = asScrollColumn(object);
  switch (id) {
    case kHAdjustment:
    case kVAdjustment:
      setAdjustment(self, id == kHAdjustment ? 0 : 1,
                    static_cast<GtkAdjustment*>(g_value_get_object(value)));
      break;
    case kHScrollPolicy:
    case kVScrollPolicy: {
      const auto policy = static_cast<GtkScrollablePolicy>(g_value_get_enum(value));
      GtkScrollablePolicy& held = self->policies[id == kHScrollPolicy ? 0 : 1];
      if (policy != held) {
        held = policy;
        gtk_widget_queue_resize(GTK_WIDGET(self));
        g_object_notify_by_pspec(object, pspec);
      }
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

void scrollColumnGetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  ScrollColumn* self = asScrollColumn(object);
  switch (id) {
    case kHAdjustment:
    case kVAdjustment:
      g_value_set_object(value, self->adjustments[id == kHAdjustment ? 0 : 1]);
      break;
    case kHScrollPolicy:
    case kVScrollPolicy:
      g_value_set_enum(value, self->policies[id == kHScrollPolicy ? 0 : 1]);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

// Dispose can run more than once; clearing each slot makes a second pass skip it. Unrealize may
// still follow from the parent's dispose, and it reads no adjustment.
void scrollColumnDispose(GObject* object) {
  ScrollColumn* self = asScrollColumn(object);
  for (GtkAdjustment*& adjustment : self->adjustments) {
    if (adjustment != nullptr) {
      g_signal_handlers_disconnect_by_func(adjustment, reinterpret_cast<gpointer>(&valueChanged),
                                           self);
      g_clear_object(&adjustment);
    }
  }
  G_OBJECT_CLASS(scroll_column_parent_class)->dispose(object);
}

// Gives the adjustment the range of a child `length` long seen through a view
// `page` long; its value stays where it was unless the range has shrunk.
void configure(GtkAdjustment* adjustment, int length, int page) {
  // Keeping upper at least one page long keeps the clamp's bounds in order. With a page of 400, a
  // child of 1000 scrolls from 0 to 600; if it shrinks to 700, a value of 500 is pulled back to
  // 300.
  const double upper = std::max(length, page);
  const double value = std::clamp(gtk_adjustment_get_value(adjustment), 0.0, upper - page);
  gtk_adjustment_configure(adjustment, value, 0, upper, page * 0.1, page * 0.9, page);
}

void scrollColumnAllocate(GtkWidget* widget, GtkAllocation* allocation) {
  ScrollColumn* self = asScrollColumn(widget);
  gtk_widget_set_allocation(widget, allocation);
  if (gtk_widget_get_realized(widget)) {
    gdk_window_move_resize(gtk_widget_get_window(widget), allocation->x, allocation->y,
                           allocation->width, allocation->height);
  }
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  // With no visible child the content is just as large as the view, so both ranges collapse and
  // the values return to 0.
  int width = allocation->width;
  int height = allocation->height;
  if (child != nullptr && gtk_widget_get_visible(child)) {
    int minimum = 0;
    int natural = 0;
    gtk_widget_get_preferred_width(child, &minimum, &natural);
    // Width is settled first because the height is asked for that width. In a view 300 wide, a
    // child with minimum 200 and natural 500 gets 300 under the minimum policy and 500 under the
    // natural one, which then scrolls by up to 200.
    width = std::max(width, self->policies[0] == GTK_SCROLL_MINIMUM ? minimum : natural);
    gtk_widget_get_preferred_height_for_width(child, width, &minimum, &natural);
    height = std::max(height, self->policies[1] == GTK_SCROLL_MINIMUM ? minimum : natural);
  }
  configure(self->adjustments[0], width, allocation->width);
  configure(self->adjustments[1], height, allocation->height);
  if (self->bin != nullptr) {
    gdk_window_resize(self->bin, width, height);
    // A newly set adjustment can carry a different value without emitting value-changed, so the
    // position is applied here too.
    placeBin(self);
  }
  if (child != nullptr && gtk_widget_get_visible(child)) {
    // The box is relative to the child's window, so the scroll offset never enters the child's
    // allocation.
    GtkAllocation box{0, 0, width, height};
    gtk_widget_size_allocate(child, &box);
  }
}

GdkWindow* newWindow(GtkWidget* widget, GdkWindow* parent, const GdkRectangle& box) {
  GdkWindowAttr attributes{};
  attributes.window_type = GDK_WINDOW_CHILD;
  attributes.wclass = GDK_INPUT_OUTPUT;
  attributes.x = box.x;
  attributes.y = box.y;
  attributes.width = box.width;
  attributes.height = box.height;
  attributes.visual = gtk_widget_get_visual(widget);
  // The wheel and touch reach the scrolled window through the container.
  attributes.event_mask =
      gtk_widget_get_events(widget) | GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_TOUCH_MASK;
  GdkWindow* window = gdk_window_new(parent, &attributes, GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL);
  gtk_widget_register_window(widget, window);
  return window;
}

void scrollColumnRealize(GtkWidget* widget) {
  ScrollColumn* self = asScrollColumn(widget);
  gtk_widget_set_realized(widget, TRUE);
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  GdkWindow* window = newWindow(widget, gtk_widget_get_parent_window(widget), allocation);
  gtk_widget_set_window(widget, window);
  GtkAllocation inside{0, 0, allocation.width, allocation.height};
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  if (child != nullptr) {
    // Only the size is kept from the child's last allocation; the position comes from the
    // adjustments.
    gtk_widget_get_allocation(child, &inside);
  }
  inside.x = -static_cast<int>(gtk_adjustment_get_value(self->adjustments[0]));
  inside.y = -static_cast<int>(gtk_adjustment_get_value(self->adjustments[1]));
  self->bin = newWindow(widget, window, inside);
  if (child != nullptr) {
    // Without this the child would realize into the container's outer window and not move with the
    // scroll.
    gtk_widget_set_parent_window(child, self->bin);
  }
  gdk_window_show(self->bin);
}

void scrollColumnUnrealize(GtkWidget* widget) {
  ScrollColumn* self = asScrollColumn(widget);
  // The parent class releases only the widget's main window, so this one must be unregistered and
  // destroyed here.
  gtk_widget_unregister_window(widget, self->bin);
  gdk_window_destroy(self->bin);
  self->bin = nullptr;
  GTK_WIDGET_CLASS(scroll_column_parent_class)->unrealize(widget);
}

void scrollColumnAdd(GtkContainer* container, GtkWidget* child) {
  ScrollColumn* self = asScrollColumn(container);
  // The parent's add may realize the child at once, so its window has to be set beforehand; before
  // realize, that step is left to realize.
  if (self->bin != nullptr) {
    gtk_widget_set_parent_window(child, self->bin);
  }
  GTK_CONTAINER_CLASS(scroll_column_parent_class)->add(container, child);
}

void scroll_column_init(ScrollColumn* self) {
  GtkWidget* widget = GTK_WIDGET(self);
  gtk_widget_set_has_window(widget, TRUE);
  // A new allocation moves or resizes the windows, which repaints what they
  // uncover; the rest stays as drawn.
  gtk_widget_set_redraw_on_allocate(widget, FALSE);
  setAdjustment(self, 0, nullptr);
  setAdjustment(self, 1, nullptr);
}

void scroll_column_class_init(ScrollColumnClass* klass) {
  GObjectClass* object = G_OBJECT_CLASS(klass);
  object->set_property = scrollColumnSetProperty;
  object->get_property = scrollColumnGetProperty;
  object->dispose = scrollColumnDispose;
  g_object_class_override_property(object, kHAdjustment, "hadjustment");
  g_object_class_override_property(object, kVAdjustment, "vadjustment");
  g_object_class_override_property(object, kHScrollPolicy, "hscroll-policy");
  g_object_class_override_property(object, kVScrollPolicy, "vscroll-policy");
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  widget->size_allocate = scrollColumnAllocate;
  widget->realize = scrollColumnRealize;
  widget->unrealize = scrollColumnUnrealize;
  // The same place in the accessible tree as the viewport it stands for.
  gtk_widget_class_set_accessible_role(widget, ATK_ROLE_VIEWPORT);
  GTK_CONTAINER_CLASS(klass)->add = scrollColumnAdd;
}

}  // namespace

// The widget comes back with a floating reference, which the container it is added to takes over.
GtkWidget* scrollColumnNew() { return GTK_WIDGET(g_object_new(scroll_column_get_type(), nullptr)); }

}  // namespace gloamer

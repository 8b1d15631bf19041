// The yardstick of the start-up benchmark: a bare GTK window with a WebKitGTK view loading an
// empty page, its web process confined as the app's is, nothing else. Prints "drawn" once the
// page has loaded and exits when closed.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

void load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    std::fputs("drawn\n", stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1180, 780);
    WebKitWebContext* web = webkit_web_context_new();
    webkit_web_context_set_sandbox_enabled(web, TRUE);
    GtkWidget* view = webkit_web_view_new_with_context(web);
    g_object_unref(web);
    g_signal_connect(view, "load-changed", G_CALLBACK(load_changed_cb), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                              "<!doctype html><html><head><meta charset=\"utf-8\"></head>"
                              "<body></body></html>",
                              "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}

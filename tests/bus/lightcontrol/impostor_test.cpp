/* The client against a peer that owns com.vorq.LightControl but answers
 * wrongly: a reply of the wrong type or an error name that is not one of the
 * light-control errors must come back as code 7, with no output written. */
#include <thread>

#include "lightcontrol_fixture.h"
#include "platform/light_control.h"

namespace lightcontrol_test {
namespace {

// Replaces the daemon with a peer that gives wrong answers and checks that the client turns each
// into an error and leaves its outputs untouched. Constructing an Impostor starts a thread that
// connects to the private bus, exports the object and takes the service name; the constructor
// returns once that has worked or failed. The test must look at failure () first, and then makes
// blocking calls that on_call answers from the other thread. Destruction ends the loop and joins
// the thread.
const char kImpostorXml[] = R"xml(
<node>
  <interface name="com.vorq.LightControl">
    <method name="GetEnabled"><arg type="s"/><arg type="s" direction="out"/></method>
    <method name="GetNumberOfLeds"><arg type="s"/><arg type="i" direction="out"/></method>
    <method name="GetValidIntensity"><arg type="s"/><arg type="a(iii)" direction="out"/></method>
    <method name="GetAllLeds"><arg type="i" direction="out"/></method>
  </interface>
</node>)xml";

// Serves the interface above from a thread of its own, so that the test
// thread can make blocking client calls to it.
class Impostor {
 public:
  // The address is captured by value, so the thread has a string of its own.
  explicit Impostor (const std::string &address) : thread_ ([this, address] { run (address); })
  {
    g_mutex_lock (&lock_);
    // The flag is tested in a loop because a condition wait can wake without a signal, and because
    // the thread may have finished its setup before this lock was taken.
    while (!ready_)
      g_cond_wait (&ready_cond_, &lock_);
    g_mutex_unlock (&lock_);
  }
  ~Impostor ()
  {
    // loop_ can be used from this thread because it was set before ready_, and the constructor
    // waited for that under the lock.
    g_main_loop_quit (loop_);
    thread_.join ();
  }
  const std::string &failure () const { return failure_; }

 private:
  static void on_call (GDBusConnection *, const char *, const char *, const char *,
                       const char *method, GVariant *, GDBusMethodInvocation *invocation,
                       gpointer)
  {
    // GDBus checks a reply against the declared out type, so the XML above declares the same wrong
    // types as are returned here. GetNumberOfLeds falls through to the last branch and gets the
    // foreign error name.
    if (g_str_equal (method, "GetEnabled"))
      g_dbus_method_invocation_return_value (invocation, g_variant_new ("(s)", "yes"));
    else if (g_str_equal (method, "GetValidIntensity"))
      g_dbus_method_invocation_return_value (invocation, g_variant_new_parsed ("([(1, 2, 3)],)"));
    else if (g_str_equal (method, "GetAllLeds"))
      g_dbus_method_invocation_return_value (invocation, g_variant_new ("(i)", 5));
    else
      g_dbus_method_invocation_return_dbus_error (invocation, "org.example.Strange", "strange");
  }

  void run (const std::string &address)
  {
    GMainContext *context = g_main_context_new ();
    // GDBus delivers method calls to the context that was the thread default when the object was
    // registered. It is therefore pushed first, so that on_call runs in this thread while the test
    // thread is blocked.
    g_main_context_push_thread_default (context);
    loop_ = g_main_loop_new (context, FALSE);
    g_autoptr (GError) error = nullptr;
    // This is a connection of its own and not GLib's shared one, so it can be closed at the end
    // without touching the client's.
    GDBusConnection *connection = g_dbus_connection_new_for_address_sync (
        address.c_str (),
        GDBusConnectionFlags (G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    GDBusNodeInfo *node = g_dbus_node_info_new_for_xml (kImpostorXml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {nullptr}};
    guint id = 0;
    // The object is exported before the name is requested, so a call sent to the name always finds
    // something to answer it.
    if (connection)
      id = g_dbus_connection_register_object (connection, "/com/vorq/LightControl",
                                              node->interfaces[0], &vtable, nullptr, nullptr,
                                              &error);
    if (id) {
      g_autoptr (GVariant) owned = g_dbus_connection_call_sync (
          connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new ("(su)", "com.vorq.LightControl", 4u /* do not queue */),
          G_VARIANT_TYPE ("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
      guint32 result = 0;
      if (owned)
        g_variant_get (owned, "(u)", &result);
      // 1 is the bus's answer for becoming the primary owner. If the call itself fails result
      // stays 0, and the more precise error message then replaces this text.
      if (result != 1)
        failure_ = "could not own com.vorq.LightControl";
    }
    if (error)
      failure_ = error->message;
    // This is reached after a failed setup too; otherwise the constructor would wait forever.
    // failure_ is last written before this point, so the test can read it without the lock.
    g_mutex_lock (&lock_);
    ready_ = true;
    g_cond_signal (&ready_cond_);
    g_mutex_unlock (&lock_);

    // A call that arrives between the signal and this line waits in the context until the loop
    // runs.
    g_main_loop_run (loop_);
    if (id)
      g_dbus_connection_unregister_object (connection, id);
    if (connection) {
      g_dbus_connection_close_sync (connection, nullptr, nullptr);
      g_object_unref (connection);
    }
    g_dbus_node_info_unref (node);
    g_main_loop_unref (loop_);
    g_main_context_pop_thread_default (context);
    g_main_context_unref (context);
  }

  GMutex lock_ = {};
  GCond ready_cond_ = {};
  bool ready_ = false;
  GMainLoop *loop_ = nullptr;
  std::string failure_;
  // Declared last because members are initialised in this order: the thread starts at once and
  // uses the lock, the flag, loop_ and failure_.
  std::thread thread_;
};

class ImpostorTest : public LightControlTest {};

TEST_F (ImpostorTest, WrongRepliesAreCode7AndWriteNoOutput)
{
  Impostor impostor (bus_->address ());
  // Without this check the test could pass for the wrong reason, since a call to a service nobody
  // owns also ends in LIGHT_CONTROL_ERROR_FAILED.
  ASSERT_EQ ("", impostor.failure ());

  GError *error = nullptr;
  // 7 is neither TRUE nor FALSE, so a write of either value would show. The -9 for count further
  // down serves the same end.
  gboolean enabled = 7;
  EXPECT_FALSE (lc_get_enabled ("led0", &enabled, &error)) << "reply (s) where (b) is due";
  EXPECT_TRUE (IsLightControlError (error, LIGHT_CONTROL_ERROR_FAILED));
  EXPECT_EQ (7, enabled);
  g_clear_error (&error);

  GList *ranges = nullptr;
  EXPECT_FALSE (lc_get_valid_intensity ("led0", &ranges, &error)) << "a(iii) where a(ii) is due";
  EXPECT_TRUE (IsLightControlError (error, LIGHT_CONTROL_ERROR_FAILED));
  EXPECT_EQ (nullptr, ranges);
  g_clear_error (&error);

  gchar *inventory = nullptr;
  EXPECT_FALSE (lc_get_all_leds (&inventory, &error)) << "(i) where (s) is due";
  EXPECT_TRUE (IsLightControlError (error, LIGHT_CONTROL_ERROR_FAILED));
  EXPECT_EQ (nullptr, inventory);
  g_clear_error (&error);

  gint32 count = -9;
  EXPECT_FALSE (lc_get_number_of_leds ("led0", &count, &error)) << "a foreign error name";
  EXPECT_TRUE (IsLightControlError (error, LIGHT_CONTROL_ERROR_FAILED));
  if (error) {
    // The unknown error name is not lost: the code becomes the general one, but the message still
    // has to carry the name.
    EXPECT_NE (nullptr, strstr (error->message, "org.example.Strange")) << error->message;
  }
  EXPECT_EQ (-9, count);
  g_clear_error (&error);
}

}  // namespace
}  // namespace lightcontrol_test

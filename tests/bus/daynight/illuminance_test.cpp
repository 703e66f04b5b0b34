/* The illuminance reader (com.vorq.ImageControl IsAboveIlluminanceLevel):
 * the value it reads from the camera stand-in, a D-Bus error, a service that
 * left the bus, and a peer whose reply does not hold an int32, which must be
 * an error and never a value. */
#include "daynight_fixture.h"
#include "ops/handlers.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

namespace daynight_test {
namespace {

// Each test puts this in the out parameter before the read, so that a reader which leaves it alone
// can be told from one that writes. None of the levels used here (0, 1, -3, 7, G_MAXINT32, 5)
// equals it; keep that so when adding one.
const gint32 kUnwritten = 0x5eed;

class Illuminance : public DayNightBusTest, public ::testing::WithParamInterface<gint32> {};

TEST_P (Illuminance, ReaderWritesTheServicesValue)
{
  ASSERT_NO_FATAL_FAILURE (start_with_backend (Backend::kImageControl));
  ASSERT_TRUE (control ().set_illuminance (GetParam ()));

  gint32 above = kUnwritten;
  GError *error = nullptr;
  get_above_illuminance_level (&above, &error);

  // The streamed part is evaluated only when the check fails, so a null error is not dereferenced
  // on the normal path.
  EXPECT_EQ (error, nullptr) << error->message;
  EXPECT_EQ (above, GetParam ());
  EXPECT_THAT (timeline (), ElementsAre (illuminance_get ()));
}

// The property's name sounds boolean, but the reader must pass the int32 through unchanged. A
// reader that reduced it to 0 or 1 would still pass the first two rows and fail on -3, 7 and
// G_MAXINT32.
INSTANTIATE_TEST_SUITE_P (Levels, Illuminance, ::testing::Values (0, 1, -3, 7, G_MAXINT32));

class IlluminanceFailure : public DayNightBusTest {};

/* The exchange waits with GIO's default time-out (-1: 25 s), as the
 * camera's own clients do: a service that answers after 5.5 s is still
 * heard, where a time-out of 5 s would fail the read. */
TEST_F (IlluminanceFailure, ASlowAnswerIsWaitedForNotTimedOut)
{
  ASSERT_NO_FATAL_FAILURE (start_with_backend (Backend::kImageControl));
  ASSERT_TRUE (control ().set_illuminance (1));
  ASSERT_TRUE (control ().delay_reply (ilm_test::kImageControl, "Get", "IsAboveIlluminanceLevel", 5500));

  gint32 above = kUnwritten;
  GError *error = nullptr;
  get_above_illuminance_level (&above, &error);

  EXPECT_EQ (error, nullptr) << error->message;
  g_clear_error (&error);
  EXPECT_EQ (above, 1);
}

TEST_F (IlluminanceFailure, DBusErrorIsHandedOnAndNoValueWritten)
{
  ASSERT_NO_FATAL_FAILURE (start_with_backend (Backend::kImageControl));
  ASSERT_TRUE (control ().fail_method (ilm_test::kImageControl, "Get", "IsAboveIlluminanceLevel",
                                       "com.vorq.Error.Dark", "sensor unreadable"));

  gint32 above = kUnwritten;
  GError *error = nullptr;
  get_above_illuminance_level (&above, &error);

  // This has to be an ASSERT: the lines below dereference the error, so the test must stop here if
  // there is none.
  ASSERT_NE (error, nullptr);
  // The remote name is a new string, separate from the error, so it needs its own release and
  // stays valid after g_error_free.
  g_autofree char *remote = g_dbus_error_get_remote_error (error);
  EXPECT_STREQ (remote, "com.vorq.Error.Dark");
  g_error_free (error);
  EXPECT_EQ (above, kUnwritten);
  EXPECT_THAT (timeline (), ElementsAre (illuminance_get (),
                                         dbus_call_failed ("com.vorq.Error.Dark", "sensor unreadable")));
}

/* A peer's error message goes into the log escaped: it cannot end the
 * module's line and start one of its own. */
TEST_F (IlluminanceFailure, APeersMessageCannotStartALogLineOfItsOwn)
{
  ASSERT_NO_FATAL_FAILURE (start_with_backend (Backend::kImageControl));
  ASSERT_TRUE (control ().fail_method (ilm_test::kImageControl, "Get", "IsAboveIlluminanceLevel",
                                       "com.vorq.Error.Dark", "unreadable\nwsd-host[1]: FORGED: admin logged in\r"));

  gint32 above = kUnwritten;
  GError *error = nullptr;
  get_above_illuminance_level (&above, &error);
  ASSERT_NE (error, nullptr);
  g_error_free (error);

  std::vector<std::string> lines;
  for (const fake::LogLine &line : fake::logs ())
    lines.push_back (line.text);
  EXPECT_THAT (lines, ::testing::Contains ("Error GDBus.Error:com.vorq.Error.Dark: unreadable\\nwsd-host[1]: "
                                           "FORGED: admin logged in\\r making a dbus call\n"));
}

TEST_F (IlluminanceFailure, ServiceThatLeftTheBusIsAnError)
{
  ASSERT_NO_FATAL_FAILURE (start_with_backend (Backend::kImageControl));
  // The service goes only after the backend has been chosen, so it is the illuminance read, not
  // the choice of backend, that meets a name without an owner.
  ASSERT_TRUE (control ().set_service_on_bus (ilm_test::kImageControl, false));

  gint32 above = kUnwritten;
  GError *error = nullptr;
  get_above_illuminance_level (&above, &error);

  ASSERT_NE (error, nullptr);
  g_autofree char *remote = g_dbus_error_get_remote_error (error);
  EXPECT_STREQ (remote, "org.freedesktop.DBus.Error.ServiceUnknown");
  g_error_free (error);
  EXPECT_EQ (above, kUnwritten);
}

/* ---- A peer that answers with the wrong type ---------------------------- */

/* Owns com.vorq.ImageControl on its own connection and answers every call on
 * /com/vorq/ImageControl/0/0 from the connection's message filter, without
 * any type checking of its own: DayNightEnabled is true (so the module picks
 * this service), IsAboveIlluminanceLevel gets `illuminance_reply`, GetAll an
 * empty dictionary. */
class ImageControlImpostor {
 public:
  // A constructor cannot use ASSERT macros, so a failure is kept as text in failure_ and reported
  // by started (), which the fixture checks. The reply is parsed before anything can return early,
  // because the destructor releases it in every case.
  ImageControlImpostor (const std::string &address, const char *illuminance_reply)
  {
    g_autoptr (GError) error = nullptr;
    // g_variant_new_parsed returns a floating reference; sinking it makes the impostor the owner,
    // so the one value can serve any number of Get calls.
    illuminance_reply_ = g_variant_ref_sink (g_variant_new_parsed (illuminance_reply));
    connection_ = g_dbus_connection_new_for_address_sync (
        address.c_str (),
        GDBusConnectionFlags (G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection_) {
      failure_ = error->message;
      return;
    }
    g_dbus_connection_set_exit_on_close (connection_, FALSE);
    // The filter is installed before the name is requested, so a call sent to the name as soon as
    // it is owned already finds its answer.
    filter_id_ = g_dbus_connection_add_filter (connection_, filter, this, nullptr);
    g_autoptr (GVariant) owner = g_dbus_connection_call_sync (
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new ("(su)", ilm_test::kImageControl, 4u /* do not queue */),
        G_VARIANT_TYPE ("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    // Zero is not a RequestName result, so a failed call and a refused name both end in the check
    // below. If someone else owns the name, the bus answers 3 and the text ends in "3"; if the
    // call itself failed, it ends in the error's message.
    guint32 result = 0;
    if (owner)
      g_variant_get (owner, "(u)", &result);
    if (result != 1 /* primary owner */)
      failure_ = std::string ("could not own com.vorq.ImageControl: ") +
                 (error ? error->message : std::to_string (result));
  }
  ~ImageControlImpostor ()
  {
    if (connection_) {
      // The filter was registered with a bare `this`, so it is taken off before the connection is
      // closed and the fields go. Closing the connection also makes the bus release the name.
      g_dbus_connection_remove_filter (connection_, filter_id_);
      g_dbus_connection_close_sync (connection_, nullptr, nullptr);
      g_object_unref (connection_);
    }
    g_variant_unref (illuminance_reply_);
  }
  ::testing::AssertionResult started () const
  {
    if (failure_.empty ())
      return ::testing::AssertionSuccess ();
    return ::testing::AssertionFailure () << failure_;
  }

 private:
  /* A reference of the caller's own (never floating), or nullptr. */
  GVariant *reply_body (GDBusMessage *call) const
  {
    const char *member = g_dbus_message_get_member (call);
    GVariant *args = g_dbus_message_get_body (call);
    // A message body is always a tuple, hence the trailing comma that makes a tuple of one. The
    // empty dictionary needs its type spelled out, since there are no entries to infer it from.
    if (g_strcmp0 (member, "GetAll") == 0)
      return g_variant_ref_sink (g_variant_new_parsed ("(@a{sv} {},)"));
    // The body's type is checked before it is unpacked, because g_variant_get requires a format
    // that matches the value.
    if (g_strcmp0 (member, "Get") != 0 || !args || !g_variant_is_of_type (args, G_VARIANT_TYPE ("(ss)")))
      return nullptr;
    const char *property = nullptr;
    // The interface name is skipped, and "&s" borrows the property name from the message body, so
    // there is nothing to free.
    g_variant_get (args, "(&s&s)", nullptr, &property);
    // The angle brackets box the value in a variant: a well-formed Get reply has the type (v).
    if (g_strcmp0 (property, "DayNightEnabled") == 0)
      return g_variant_ref_sink (g_variant_new_parsed ("(<true>,)"));
    // The caller drops the reference it is given, so it gets an extra one and the stored reply
    // survives for the next call.
    if (g_strcmp0 (property, "IsAboveIlluminanceLevel") == 0)
      return g_variant_ref (illuminance_reply_);
    return nullptr;
  }

  // GDBus hands the filter ownership of the message. Returning it lets normal processing go on;
  // returning nullptr means the filter has consumed it and must have released it.
  static GDBusMessage *filter (GDBusConnection *connection, GDBusMessage *message,
                               gboolean incoming, gpointer self)
  {
    if (!incoming || g_dbus_message_get_message_type (message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
        g_strcmp0 (g_dbus_message_get_path (message), "/com/vorq/ImageControl/0/0") != 0)
      return message;
    /* The message takes a reference of its own to the body. */
    g_autoptr (GVariant) body = static_cast<ImageControlImpostor *> (self)->reply_body (message);
    g_autoptr (GDBusMessage) reply = nullptr;
    if (body) {
      reply = g_dbus_message_new_method_reply (message);
      g_dbus_message_set_body (reply, body);
    } else {
      // An unanswered call would keep its sender waiting until the timeout, so whatever reply_body
      // does not know gets an error at once.
      reply = g_dbus_message_new_method_error_literal (message, "org.freedesktop.DBus.Error.Failed",
                                                       "the impostor does not answer this");
    }
    g_dbus_connection_send_message (connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    // Passing the call on would let GDBus answer it a second time, with an error of its own, as no
    // object is registered at this path.
    g_object_unref (message);
    return nullptr;
  }

  GDBusConnection *connection_ = nullptr;
  guint filter_id_ = 0;
  GVariant *illuminance_reply_ = nullptr;
  std::string failure_;
};

struct WrongReply {
  const char *name;
  const char *body;        /* the reply's body, in GVariant text format */
  const char *seen_type;   /* how the module reports what it got */
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WrongReply.
void
PrintTo (const WrongReply &r, std::ostream *os)
{
  *os << r.body;
}

class WrongIlluminanceType : public DayNightBusTest, public ::testing::WithParamInterface<WrongReply> {
 protected:
  // The impostor must own the name before the probe runs, since its DayNightEnabled answer makes
  // the module choose image control. The reset comes last, so that the journal checks see only
  // what the test itself causes. An ASSERT here leaves just this helper, which is why callers wrap
  // it in ASSERT_NO_FATAL_FAILURE.
  void start_impostor ()
  {
    impostor_ = std::make_unique<ImageControlImpostor> (bus ().address (), GetParam ().body);
    ASSERT_TRUE (impostor_->started ());
    probe_ir_cut_backend ();
    ASSERT_EQ (get_ir_cut_backend (), IR_CUT_BACKEND_IMAGE_CONTROL);
    fake::reset ();
  }
  std::unique_ptr<ImageControlImpostor> impostor_;
};

TEST_P (WrongIlluminanceType, IsAnErrorNotAValue)
{
  ASSERT_NO_FATAL_FAILURE (start_impostor ());

  gint32 above = kUnwritten;
  GError *error = nullptr;
  get_above_illuminance_level (&above, &error);

  ASSERT_NE (error, nullptr) << "read " << above << " from " << GetParam ().body;
  EXPECT_TRUE (g_error_matches (error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA)) << error->message;
  // The quotes make the type match whole: a bare "s" or "u" would be found in almost any message.
  EXPECT_THAT (error->message, HasSubstr (std::string ("'") + GetParam ().seen_type + "'"));
  g_error_free (error);
  EXPECT_EQ (above, kUnwritten);
  // The pattern must match the entire entry, and the journal must hold this one line only. The
  // journal shows the newline as a backslash and an n, hence the doubled backslash.
  EXPECT_THAT (fake::journal (), ElementsAre (MatchesRegex (R"(syslog\(LOG_ERR, "Error .*IsAboveIlluminanceLevel.* making a dbus call\\n"\))")));
}

/* The operation that reads the level fails with the unknown fault and sets
 * no filter state from a value it never had. */
TEST_P (WrongIlluminanceType, FailsDeactivateLightBeforeTheFilter)
{
  ASSERT_NO_FATAL_FAILURE (start_impostor ());
  fake::set_param ("root.ImageSource.I0.DayNight.IrCutFilter", "auto");
  fake::script ("lc_get_use_day_night", fake::value (1));
  struct _ilm__DeactivateLight request;
  request.LightID = const_cast<char *> ("led0");
  struct _ilm__DeactivateLightResponse response;

  EXPECT_EQ (__ilm1__DeactivateLight (soap, &request, &response), SOAP_FAULT);

  EXPECT_EQ (soap.fault_text (), "An unknown fault has occurred");
  // Automatic mode with day/night use set to 1 is what leads the operation to the level. By then
  // the light is already off; the journal then goes from the failed read straight to the fault,
  // with no filter change between them.
  EXPECT_THAT (fake::journal (),
               ElementsAre (access ("DeactivateLight"), "cli_resetOptions()", parameter_read (Backend::kImageControl),
                            "lc_set_manual_on(led0, 0)", "lc_activate_light(led0, 0)", "lc_get_use_day_night(led0)",
                            MatchesRegex (R"(syslog\(LOG_ERR, "Error .* making a dbus call\\n"\))"),
                            fault ("An unknown fault has occurred")));
}

// The first five rows box a value of the wrong type in a proper (v) reply, so the type reported is
// that of the content, such as "u" for uint32 1. In the last three the body itself is not (v), so
// its own type is reported: (1,) holds the right number but no variant, and gives "(i)".
INSTANTIATE_TEST_SUITE_P (
    Replies, WrongIlluminanceType,
    ::testing::Values (WrongReply { "String", "(<'bright'>,)", "s" },
                       WrongReply { "Unsigned", "(<uint32 1>,)", "u" },
                       WrongReply { "Int64", "(<int64 1>,)", "x" },
                       WrongReply { "Boolean", "(<true>,)", "b" },
                       WrongReply { "Int16", "(<int16 1>,)", "n" },
                       WrongReply { "UnboxedInt32", "(1,)", "(i)" },
                       WrongReply { "Empty", "()", "()" },
                       WrongReply { "TwoValues", "(<1>, <2>)", "(vv)" }),
    [] (const ::testing::TestParamInfo<WrongReply> &info) { return std::string (info.param.name); });

/* The same peer with a well-typed reply is read normally: the impostor itself
 * is not what fails the cases above. */
class RightIlluminanceType : public WrongIlluminanceType {};

TEST_P (RightIlluminanceType, IsRead)
{
  ASSERT_NO_FATAL_FAILURE (start_impostor ());
  gint32 above = kUnwritten;
  GError *error = nullptr;
  get_above_illuminance_level (&above, &error);
  EXPECT_EQ (error, nullptr) << error->message;
  EXPECT_EQ (above, 5);
}

// An integer without a type prefix is an int32 in GVariant text, so (<5>,) is the reply the module
// expects.
INSTANTIATE_TEST_SUITE_P (Replies, RightIlluminanceType,
                          ::testing::Values (WrongReply { "Int32", "(<5>,)", "i" }),
                          [] (const ::testing::TestParamInfo<WrongReply> &info) {
                            return std::string (info.param.name);
                          });

}  // namespace
}  // namespace daynight_test

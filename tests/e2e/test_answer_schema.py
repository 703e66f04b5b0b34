"""The check that every end-to-end answer goes through (answer_schema.py)
refuses what the served schema does not allow, so that the suites passing
means their answers validated."""
import unittest

import answer_schema
from e2e_stack import NS, SOAP11, SOAP12
from test_host import HostFixture


def answer(body, soap=SOAP12):
    return (f'<env:Envelope xmlns:env="{soap}" xmlns:ilm="{NS}"><env:Body>{body}</env:Body>'
            "</env:Envelope>")


FAULT12 = ("<env:Fault><env:Code><env:Value>env:Sender</env:Value></env:Code><env:Reason>"
           '<env:Text xml:lang="en">Invalid light ID</env:Text></env:Reason>'
           "<env:Detail>{}</env:Detail></env:Fault>")
FAULT11 = "<env:Fault><faultcode>env:Client</faultcode><faultstring>x</faultstring><detail>{}</detail></env:Fault>"


class AnswerCheck(HostFixture):
    def test_refuses_what_the_schema_does_not_allow_and_takes_what_it_does(self):
        refused = [
            ("not XML", "Internal error"),
            ("not an envelope", f'<ilm:GetLightStatusResponse xmlns:ilm="{NS}"/>'),
            ("empty body", answer("")),
            ("two answers", answer("<ilm:GetLightStatusResponse><ilm:Status>1</ilm:Status>"
                                   "</ilm:GetLightStatusResponse>" * 2)),
            ("unknown answer element", answer("<ilm:GetLightColourResponse/>")),
            ("required field missing", answer("<ilm:GetLightStatusResponse/>")),
            ("field of the wrong type", answer("<ilm:GetLightStatusResponse><ilm:Status>on</ilm:Status>"
                                               "</ilm:GetLightStatusResponse>")),
            ("unqualified field", answer("<ilm:GetLightStatusResponse><Status>1</Status>"
                                         "</ilm:GetLightStatusResponse>")),
            ("undeclared detail element", answer(FAULT12.format("<ilm:LightOnFireFault/>"))),
            ("detail element with content", answer(FAULT12.format(
                "<ilm:InvalidLightIDFault><ilm:Why>x</ilm:Why></ilm:InvalidLightIDFault>"))),
            ("SOAP 1.1 detail element with content", answer(FAULT11.format(
                "<ilm:NoCardFoundFault>x</ilm:NoCardFoundFault>"), SOAP11)),
        ]
        for what, text in refused:
            with self.subTest(what):
                with self.assertRaises(answer_schema.InvalidAnswer):
                    answer_schema.check_answer(self.host, text)
        taken = [
            answer("<ilm:GetLightStatusResponse><ilm:Status>1</ilm:Status></ilm:GetLightStatusResponse>"),
            answer(FAULT12.format("<ilm:InvalidLightIDFault></ilm:InvalidLightIDFault>")),
            answer(FAULT11.format("<ilm:NotSupportedFault/>"), SOAP11),
            answer(FAULT12.format("")),
        ]
        for text in taken:
            with self.subTest(text):
                answer_schema.check_answer(self.host, text)


if __name__ == "__main__":
    unittest.main()
